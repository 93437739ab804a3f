/*
** Processes: the stream interfaces a child's standard input and output are
** taken from.
**
** A stream that can stand as a child's standard input implements
** qmoProcess::IStream, one that can stand as its output or error
** qmoProcess::OStream; GetHandle answers the OS handle (on Linux the file
** descriptor) or -1. qmoProcess::DefaultStream answers -1 for both and
** stands for the parent's own standard handle.
*/
#pragma once

#include "platform/vyrexport.h"

class VYR_EXPORT qmoProcess {
public:
    class VYR_EXPORT IStream {
    public:
        virtual ~IStream() = default;
        virtual int GetHandle() { return -1; }
    };
    class VYR_EXPORT OStream {
    public:
        virtual ~OStream() = default;
        virtual int GetHandle() { return -1; }
    };
    class VYR_EXPORT DefaultStream : public IStream, public OStream {
    public:
        int GetHandle() override { return -1; }
    };

    /* The one default stream. */
    static DefaultStream &GetDefaultStream();
};
