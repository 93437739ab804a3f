/*
** Helpers of the CL message interface: a word reader over a toolkit input
** stream, the host-name record of a peer, and the report of a message
** nobody expected.
*/
#pragma once

#include <vector>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class qmoIStream;

/* Reads white-space separated words into the slots of an array, one slot
** per call, growing the array by an empty slot when it is full. */
class VYR_EXPORT qmoCLWordReader {
public:
    qmoCLWordReader(qmoIStream &in, std::vector<qmoString> &words) : m_in(in), m_words(words) {}
    /* The word read, kept in its slot; null when the stream failed. */
    const char *Next();
    int Count() const { return m_next; }

private:
    qmoIStream &m_in;
    std::vector<qmoString> &m_words;
    int m_next = 0;
};

/* A peer's host name and port. A name inside the local domain is cut to
** the words before the domain's ("h.a.example.org" in "example.org" is
** "h.a"). */
class VYR_EXPORT qmoCLHostName {
public:
    /* The domain is the local one (when it is known). */
    qmoCLHostName(const char *name, int port);
    qmoCLHostName(const char *name, int port, const char *domain);

    qmoString name;
    int port;

private:
    void Cut(const char *domain);
};

/* Reports a message id no handler expected on standard error and stops
** the process. */
[[noreturn]] VYR_EXPORT void qmoCLUnexpectedMessage(int id, const char *file, int line);
