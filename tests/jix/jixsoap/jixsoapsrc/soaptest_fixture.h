/*
** The serializer's tests: the core in C.UTF-8 with the base set-up the
** library's load leaves behind, the object library's load rows, then the
** serializer's. The first thread-library mutex a process builds (here one
** of the serializer's) keeps a base reference until unload; the teardown
** gives it back as unload would, so that every test leaves the core as it
** found it, whatever ran before.
*/
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "tests/support/qmochars_testutil.h"
#include "tests/support/qmoloadrow_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace soaptest {

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* A hand-written document of tests/fixtures/xml by its base name. */
inline std::string golden(const std::string &name)
{
    return readFile(std::string(VYR_FIXTURE_DIR "/xml/") + name + ".xml");
}

/* One document through a pooled serializer into memory. */
inline std::string write(const xany &value, const jixXMLSoapConfig &options = jixXMLSoapConfig())
{
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->setOptions(options);
    qmoMemStream out;
    EXPECT_TRUE(out.Open());
    s->serialize(out, value);
    s->release();
    qmoString text = out.GetText();
    return std::string(text.c_str() ? text.c_str() : "", (size_t)out.GetSize());
}

/* Every byte a memory stream holds, NULs included. */
inline std::string bytesOf(qmoMemStream &out)
{
    out.SeekTo(0);
    std::string bytes;
    char block[4096];
    for (unsigned n; (n = out.Read(block, sizeof block)) > 0;)
        bytes.append(block, n);
    return bytes;
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

/* Runs body in a re-executed child of the running test, for a case that
** fills a process-wide table the library never empties (namespace prefixes,
** default collections): the writer declares every registered prefix, so one
** left behind would reach every later document of the process. The child
** runs the test's set-up again before body. */
inline void inFreshProcess(const std::function<void()> &body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::fflush(nullptr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

/* The document as Python's ElementTree sees it: one line per element
** (depth, expanded name, sorted attributes, text with U+E001-U+E01F mapped
** back to the control bytes), after xmllint found it well formed; "" when
** either refuses it. */
inline std::string parsedTree(const std::string &doc)
{
    VyrTestDir dir;
    const std::string path = dir / "doc.xml";
    writeFile(path, doc);
    if (std::system(("xmllint --noout " + path + " 2>/dev/null").c_str()) != 0)
        return "";
    return testCommandOutput("python3 -c \"import sys, xml.etree.ElementTree as ET\n"
                             "def text(t):\n"
                             "  return ''.join(chr(ord(c)-0xE000) if 0xE001<=ord(c)<=0xE01F else c for c in t or '')\n"
                             "def walk(e, d):\n"
                             "  print(d, e.tag, sorted(e.attrib.items()), repr(text(e.text).strip() if len(e) else "
                             "text(e.text)))\n"
                             "  for c in e: walk(c, d+1)\n"
                             "walk(ET.parse(sys.argv[1]).getroot(), 0)\" " +
                             path + " 2>&1");
}

class SoapCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guard_.ok());
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        ASSERT_EQ(qmoBaseSetup(), E_OK);
        jix_objmodel_load();
        jix_soap_load();
    }
    void TearDown() override
    {
        jix_soap_exit();
        loadrowtest::runExit(QMO_LOAD_THR_SETUP_REF);
        EXPECT_EQ(qmoBaseCleanup(), 1); /* the last: answers the core's references left, this fixture's */
        EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    }
    charstest::CodeSetGuard guard_{"C.UTF-8"};
};

} // namespace soaptest
