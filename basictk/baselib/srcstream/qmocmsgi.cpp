/*
** Helpers of the CL message interface. See qmocmsgi.h.
*/
#include "basictk/baselib/srcstream/qmocmsgi.h"

#include <cstdio>
#include <cstdlib>

#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/qmohooks.h"

// Collects words from a stream, shortens peer host names and ends the process on an unexpected
// message. Next advances its index only after a good read, so a failed read leaves the slot for
// the following call. The host-name constructors differ in where the domain comes from, and both
// leave the cutting to Cut.
const char *qmoCLWordReader::Next()
{
    if ((size_t)m_next >= m_words.size())
        m_words.emplace_back();
    qmoString &slot = m_words[(size_t)m_next];
    m_in >> slot;
    if (!m_in)
        return nullptr;
    m_next++;
    return slot.c_str();
}

qmoCLHostName::qmoCLHostName(const char *host, int p) : name(host), port(p)
{
    qmoString domain;
    if (qmoGetCurDomainName(domain) && domain.GetLength() > 0)
        Cut(domain.c_str());
}

qmoCLHostName::qmoCLHostName(const char *host, int p, const char *domain) : name(host), port(p)
{
    if (domain && *domain)
        Cut(domain);
}

void qmoCLHostName::Cut(const char *domain)
{
    qmoString pattern("*.", domain);
    if (!name.Match(pattern.c_str()))
        return;
    // "h.a.example.org" has 4 words and "example.org" 2, so the first 2 stay.
    int words = name.GetNWords(".", 0) - qmoString(domain).GetNWords(".", 0);
    if (words <= 0)
        return;
    qmoString head;
    name.GetWords(head, 0, words, ".", 0);
    name = head;
}

void qmoCLUnexpectedMessage(int id, const char *file, int line)
{
    fprintf(stderr, "Unexpected message (Id=%d) received at %s:%d\n", id, file ? file : "", line);
    fflush(stderr);
    qmoAbort("Unexpected message", "basictk/baselib/srcstream/qmocmsgi", 72);
    // The function must not return, even if the call above does.
    abort();
}
