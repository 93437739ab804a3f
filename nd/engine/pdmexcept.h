/*
** Failures of the PDM object layer. Every operation of the layer reports a
** failure by throwing PDMException by value; the few places that absorb one
** write it as an "MDIMPEX" line on the core's output channel instead.
**
** Texts taken from models (names, messages quoting them) are always passed
** to the formatting functions as arguments, never as formats.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"

class PDMException {
public:
    /* Each text is copied; a null text stays null. */
    PDMException(const char *where, const char *message);
    PDMException(const PDMException &other);
    PDMException &operator=(const PDMException &other);
    virtual ~PDMException();

    /* The operation's signature text, or null. */
    const char *get_where() const { return where; }
    /* The failure text, or null. */
    const char *get_message() const { return message; }

private:
    char *where;
    char *message;
};

/* Throws PDMException(where, "<name>: I'm abstract"); a null name reads
** "<NULL>". */
[[noreturn]] void throw_abstract(const char *where, const char *name);

/* Objects of the layer that may lack model data answer has_model_data();
** the name is asked only when it is missing. */
template <class Object> inline void check_abstract(Object &object, const char *where)
{
    if (!object.has_model_data())
        throw_abstract(where, object.get_name());
}

/* "MDIMPEX WARNING: <where> : <message>\n" on the core's output; a null
** text is written empty. */
void report_pdm_exception(const PDMException &e);
/* "MDIMPEX WARNING: <text>\n", or with is_error "MDIMPEX ERROR: <text>\n"
** followed by the end of the process. */
void print_mdimpex(const char *text, bool is_error);

/* The text, or "<NULL>". */
const char *pdm_text(const char *text);
/* The text converted to narrow in the core's shared buffer (valid until
** its next use), or "<NULL>". */
const char *pdm_wtext(const wchar16 *text);
