/*
** PDMException and the MDIMPEX writers.
*/
#include "nd/engine/pdmexcept.h"

#include <cstdlib>
#include <string>

#include "basictk/rtlcore/stringsrc/qmostrlib.h"
#include "coretools/ctwcfun/vyrprintf.h"

PDMException::PDMException(const char *where_text, const char *message_text)
    : where(qmoStrNewDup(where_text)), message(qmoStrNewDup(message_text))
{
}

// Each exception owns its two texts, so a copy duplicates them; sharing the pointers would make
// both destructors free the same memory.
PDMException::PDMException(const PDMException &other)
    : where(qmoStrNewDup(other.where)), message(qmoStrNewDup(other.message))
{
}

PDMException &PDMException::operator=(const PDMException &other)
{
    if (this != &other) {
        // Both new texts exist before the old ones are freed, so the members never point at freed
        // memory while copying.
        char *w = qmoStrNewDup(other.where);
        char *m = qmoStrNewDup(other.message);
        delete[] where;
        delete[] message;
        where = w;
        message = m;
    }
    return *this;
}

PDMException::~PDMException()
{
    // A null text needs no test, as delete[] ignores null.
    delete[] where;
    delete[] message;
}

void throw_abstract(const char *where, const char *name)
{
    /* The name is data: it is joined to the text, never formatted. */
    const std::string text = std::string(pdm_text(name)) + ": I'm abstract";
    // The exception copies the text, so it outlives the local string destroyed by the throw.
    throw PDMException(where, text.c_str());
}

void report_pdm_exception(const PDMException &e)
{
    static std::string line;
    const char *where = e.get_where();
    const char *message = e.get_message();
    // Null becomes empty here, not "<NULL>": a null where with message "x" gives " : x".
    line.assign(where ? where : "");
    line.append(" : ");
    line.append(message ? message : "");
    vyr_printf("MDIMPEX WARNING: %s\n", line.c_str());
}

void print_mdimpex(const char *text, bool is_error)
{
    if (!is_error) {
        vyr_printf("MDIMPEX WARNING: %s\n", pdm_text(text));
        return;
    }
    vyr_printf("MDIMPEX ERROR: %s\n", pdm_text(text));
    // abort runs no destructors or atexit handlers, so callers' cleanup is skipped.
    std::abort();
}

const char *pdm_text(const char *text) { return text ? text : "<NULL>"; }

const char *pdm_wtext(const wchar16 *text) { return text ? str_ret(text) : "<NULL>"; }
