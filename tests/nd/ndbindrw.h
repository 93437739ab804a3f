/*
** ND documents through the pooled serializer in memory for the binding
** tests: written with the default or the registered naming, read back, and a
** failing read or write as the description of its jixXSerialization.
*/
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/stringsrc/qmostring.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"

namespace ndbindrw {

/* A serializer of the pool, held for one or several documents. */
class Pooled {
public:
    explicit Pooled(const jixXMLSoapConfig &options = jixXMLSoapConfig()) : s_(jixXMLSoapSerializer::acquire())
    {
        s_->setOptions(options);
    }
    ~Pooled() { s_->release(); }
    Pooled(const Pooled &) = delete;
    Pooled &operator=(const Pooled &) = delete;

    std::string write(const xany &value)
    {
        qmoMemStream out;
        EXPECT_TRUE(out.Open());
        s_->serialize(out, value);
        qmoString text = out.GetText();
        return std::string(text.c_str() ? text.c_str() : "", (size_t)out.GetSize());
    }
    xany read(const std::string &doc)
    {
        qmoMemStream in(new std::stringbuf(doc), nullptr);
        return s_->deserialize(in, nullptr);
    }

private:
    jixXMLSoapSerializer *s_;
};

/* Type ids in place of the descriptors' names. */
inline jixXMLSoapConfig registeredNaming()
{
    jixXMLSoapConfig options;
    options.setLibraryTypeNames(false);
    return options;
}

inline std::string write(const xany &value, const jixXMLSoapConfig &options = jixXMLSoapConfig())
{
    return Pooled(options).write(value);
}

inline xany read(const std::string &doc, const jixXMLSoapConfig &options = jixXMLSoapConfig())
{
    return Pooled(options).read(doc);
}

/* The description of the jixXSerialization that f throws ("(no failure)"
** when none); the serializer's report on standard error is swallowed. */
inline std::string failure(const std::function<void()> &f)
{
    testing::internal::CaptureStderr();
    std::string message = "(no failure)";
    try {
        f();
    } catch (xthrowable *e) {
        jixXSerialization *x = jixXSerialization::tryNarrow(xobjectof(e));
        message = x ? xstrview(x->getDescription()) : "(another exception)";
        xrcrelease(xobjectof(e));
    }
    testing::internal::GetCapturedStderr();
    return message;
}

inline std::string readFailure(const std::string &doc)
{
    return failure([&] { read(doc); });
}

/* Every occurrence of from replaced by to. */
inline std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace ndbindrw
