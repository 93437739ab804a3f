/*
** Helpers of the exchange tests: named chain links that record their
** calls, and a tracer that keeps its lines, attached to a trace slot for
** one scope and detached again.
*/
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "nd/engine/ndexchange.h"

namespace ndexchangetest {

/* The lines a tracer or the links wrote, in order. */
struct Log {
    std::vector<std::string> lines;
};

class Inst : public ndinstantiator {
public:
    Inst(std::string name, Log *log = nullptr, xobject *made = nullptr, int *deleted = nullptr)
        : name_(std::move(name)), log_(log), made_(made), deleted_(deleted)
    {
    }
    ~Inst() override
    {
        if (deleted_)
            ++*deleted_;
    }
    const char *type_name() override { return name_.c_str(); }
    xobject *call(const char *target) override
    {
        if (log_)
            log_->lines.push_back("call " + name_ + " " + (target ? target : "<null>"));
        return made_;
    }
    void release(xobject **slot) override
    {
        if (log_)
            log_->lines.push_back("release " + name_);
        *slot = nullptr;
    }

private:
    std::string name_;
    Log *log_;
    xobject *made_;
    int *deleted_;
};

class Prop : public ndpropagator {
public:
    Prop(std::string name, Log *log = nullptr, bool accepts = true, int *deleted = nullptr)
        : name_(std::move(name)), log_(log), accepts_(accepts), deleted_(deleted)
    {
    }
    ~Prop() override
    {
        if (deleted_)
            ++*deleted_;
    }
    const char *type_name() override { return name_.c_str(); }
    bool call(xobject *, const char *target) override
    {
        if (log_)
            log_->lines.push_back("push " + name_ + " " + (target ? target : "<null>"));
        return accepts_;
    }

private:
    std::string name_;
    Log *log_;
    bool accepts_;
    int *deleted_;
};

/* Chains of links named by names, oldest first; null for none. Each
** deleted link counts in *deleted when given. */
inline ndinstantiator *inst_chain(const std::vector<std::string> &names, int *deleted = nullptr)
{
    ndinstantiator *head = nullptr;
    for (const std::string &n : names) {
        ndinstantiator *link = new Inst(n, nullptr, nullptr, deleted);
        head = head ? head->append(link) : link;
    }
    return head;
}

inline ndpropagator *prop_chain(const std::vector<std::string> &names, int *deleted = nullptr)
{
    ndpropagator *head = nullptr;
    for (const std::string &n : names) {
        ndpropagator *link = new Prop(n, nullptr, true, deleted);
        head = head ? head->append(link) : link;
    }
    return head;
}

/* Keeps "level: line" for every write, "level: dump <object>" for dumps. */
class Tracer : public nd_tracer_base {
public:
    void write(int level, const char *format, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        log.lines.push_back(std::to_string(level) + ": " + text);
    }
    void dump(int level, xobject *object) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "%d: dump %s", level, object ? "object" : "<null>");
        log.lines.push_back(text);
        dumped.push_back(object);
    }

    Log log;
    std::vector<xobject *> dumped;
};

/* Attaches a tracer to a slot for its lifetime, then puts back what was
** there. */
class Attached {
public:
    Attached(nd_tracer_base *&slot, nd_tracer_base *tracer) : slot_(slot), before_(slot) { slot_ = tracer; }
    ~Attached() { slot_ = before_; }
    Attached(const Attached &) = delete;
    Attached &operator=(const Attached &) = delete;

private:
    nd_tracer_base *&slot_;
    nd_tracer_base *before_;
};

} // namespace ndexchangetest
