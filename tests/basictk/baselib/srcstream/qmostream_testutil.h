/*
** Helpers of the stream tests: a toolkit stream over a caller's standard
** buffer and hex forms of byte strings.
*/
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "tests/support/vyrtesthex.h"
#include "tests/support/vyrtestpy.h"

/* A stream over a caller's buffer; closing does nothing else. */
class BufStream : public qmoIOStream {
public:
    BufStream(std::streambuf *buf, qmoIOSerializer *ser) { Attach(buf, ser); }
    ~BufStream() override { Close(); }
    bool DoClose() override { return true; }
};
