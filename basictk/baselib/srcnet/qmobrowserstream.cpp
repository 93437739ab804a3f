/*
** Browser-backed HTTP streams. See qmobrowserstream.h.
*/
#include "basictk/baselib/srcnet/qmobrowserstream.h"

#include <climits>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/srcnet/qmoauxwnd.h"
#include "basictk/baselib/srcnet/qmouri.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "platform/plathandle.h"
#include "platform/platkobj.h"
#include "platform/platproc.h"

namespace {

/* The fourteen entries, in the order of their setters. A host installs them
** before its transfers start; they are read with acquire loads, so a setter
** on one thread and a transfer thread never race. */
struct qmoHTTPBrowserCallbacks {
    qmoBrowserOpenFn openGet;
    // Starts a transfer that reports through ListeningStream::Progress; the run entry then carries
    // it on in the same worker thread.
    qmoBrowserAsyncOpenFn asyncOpen;
    qmoBrowserRunFn run;
    qmoBrowserMarshalledCallFn marshalledCall;
    qmoBrowserFiveFn five;
    qmoBrowserOpenPostFn openPost;
    qmoBrowserReadFn read;
    qmoBrowserResponseFn response;
    qmoBrowserCloseFn close;
    qmoBrowserOpenFn openHead;
    // Takes the address of the text pointer rather than the pointer itself.
    qmoBrowserFreeTextFn freeText;
    qmoBrowserIdleFn idleNotify;
    qmoBrowserPollFn poll;
    qmoBrowserMarshallerFn marshaller;
};

// Constant initialisation leaves the table all null before any dynamic initialiser runs, so a host
// may install entries from its own static constructors without having them wiped later.
constinit qmoHTTPBrowserCallbacks g_callbacks = {};

// Callers load a slot once into a local, test that copy and call it. Reading the slot again for
// the call could meet a null that a setter stored in between.
template <class F> F entry(F &slot) { return __atomic_load_n(&slot, __ATOMIC_ACQUIRE); }

// INT_MAX seconds is the mark for no time-out; the microseconds are not looked at.
// xbrowserstreambuf starts with this value.
bool infinite(const qmoTimeval &t) { return t.tv_sec == INT_MAX; }

} // namespace

// Makes the setter and getter of one slot. The release store pairs with the acquire load in
// entry(), so whatever the host wrote before installing a function is visible to the thread that
// fetches it. Passing null takes the entry out again.
#define QMO_BROWSER_ENTRY(Name, field, Type)                                                                           \
    void qmoHTTPBrowserSet##Name(Type f) { __atomic_store_n(&g_callbacks.field, f, __ATOMIC_RELEASE); }                \
    Type qmoHTTPBrowserGet##Name(void) { return entry(g_callbacks.field); }

QMO_BROWSER_ENTRY(OpenGet, openGet, qmoBrowserOpenFn)
QMO_BROWSER_ENTRY(AsyncOpen, asyncOpen, qmoBrowserAsyncOpenFn)
QMO_BROWSER_ENTRY(Run, run, qmoBrowserRunFn)
QMO_BROWSER_ENTRY(MarshalledCall, marshalledCall, qmoBrowserMarshalledCallFn)
QMO_BROWSER_ENTRY(Five, five, qmoBrowserFiveFn)
QMO_BROWSER_ENTRY(OpenPost, openPost, qmoBrowserOpenPostFn)
QMO_BROWSER_ENTRY(Read, read, qmoBrowserReadFn)
QMO_BROWSER_ENTRY(Response, response, qmoBrowserResponseFn)
QMO_BROWSER_ENTRY(Close, close, qmoBrowserCloseFn)
QMO_BROWSER_ENTRY(OpenHead, openHead, qmoBrowserOpenFn)
QMO_BROWSER_ENTRY(FreeText, freeText, qmoBrowserFreeTextFn)
QMO_BROWSER_ENTRY(IdleNotify, idleNotify, qmoBrowserIdleFn)
QMO_BROWSER_ENTRY(Poll, poll, qmoBrowserPollFn)
QMO_BROWSER_ENTRY(Marshaller, marshaller, qmoBrowserMarshallerFn)

/* ---- the transport through the table --------------------------------------------- */

qmoHTTPBrowserStreamBaseImp::qmoHTTPBrowserStreamBaseImp() : m_lastNotify(qmoEventNow()) {}

// With no entry installed the result is -1 and the handle is left as it was. Callers therefore
// preset it to 0 and can judge success by the handle alone, as SendRequest does.
int qmoHTTPBrowserStreamBaseImp::OpenGet(const char16_t *url, const char16_t *headers, intptr_t &handle)
{
    qmoBrowserOpenFn f = entry(g_callbacks.openGet);
    return f ? f(url, headers, &handle) : -1;
}

int qmoHTTPBrowserStreamBaseImp::Close(intptr_t handle)
{
    qmoBrowserCloseFn f = entry(g_callbacks.close);
    return f ? f(handle) : -1;
}

int qmoHTTPBrowserStreamBaseImp::Five(int a, int b, int c, int d, int e)
{
    qmoBrowserFiveFn f = entry(g_callbacks.five);
    return f ? f(a, b, c, d, e) : -1;
}

int qmoHTTPBrowserStreamBaseImp::OpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile,
                                          intptr_t &handle)
{
    qmoBrowserOpenPostFn f = entry(g_callbacks.openPost);
    return f ? f(url, headers, bodyFile, &handle) : -1;
}

int qmoHTTPBrowserStreamBaseImp::Read(intptr_t handle, void *buffer, int size)
{
    qmoBrowserReadFn f = entry(g_callbacks.read);
    return f ? f(handle, buffer, size) : -1;
}

int qmoHTTPBrowserStreamBaseImp::OpenHead(const char16_t *url, const char16_t *headers, intptr_t &handle)
{
    qmoBrowserOpenFn f = entry(g_callbacks.openHead);
    return f ? f(url, headers, &handle) : -1;
}

// A missing entry gives 0 here rather than -1, which WaitForData reads as no response yet.
int qmoHTTPBrowserStreamBaseImp::GetResponse(intptr_t handle, char16_t *&text)
{
    qmoBrowserResponseFn f = entry(g_callbacks.response);
    return f ? f(handle, &text) : 0;
}

void qmoHTTPBrowserStreamBaseImp::FreeText(char16_t *&text)
{
    if (qmoBrowserFreeTextFn f = entry(g_callbacks.freeText))
        f(&text);
    // Cleared even when no entry is installed, so a second call does not pass on a pointer that
    // was already freed.
    text = nullptr;
}

void qmoHTTPBrowserStreamBaseImp::Idle(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    qmoBrowserIdleFn idleNotify = entry(g_callbacks.idleNotify);
    if (!idleNotify)
        return;
    bool notify;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        qmoTimeval now = qmoEventNow();
        // Lets through one notification a second for this transport, however many threads idle on
        // it. With the last one at 10.0 s, a call at 10.4 s stays silent and one at exactly 11.0 s
        // notifies, which is why equality is tested as well.
        notify = now - m_lastNotify > qmoTimeval(1, 0) || now - m_lastNotify == qmoTimeval(1, 0);
        if (notify)
            m_lastNotify = now;
    }
    // Called after the lock is released, so a host function that comes back into Idle does not
    // block on its own lock.
    if (notify)
        idleNotify();
}

void *qmoHTTPBrowserStreamBaseImp::GetContext()
{
    void *context = thrThread_GetCurrent();
    // The poll entry is asked, and so runs, only when the caller has no thread object of the
    // library.
    if (!context)
        if (qmoBrowserPollFn poll = entry(g_callbacks.poll))
            context = poll();
    return context;
}

/* ---- input buffers ----------------------------------------------------------------- */

xbrowserstreambuf::xbrowserstreambuf(intptr_t handle, qmoHTTPBrowserStreamBase *transport)
    : qmoIStreamBuf(4096), m_handle(handle), m_transport(transport), m_timeout(INT_MAX, 0), m_lastData(qmoEventNow())
{
    SetSize(0x10400);
    Init(this);
}

// Fills the buffer from the transport and returns the byte count, or -1 when there is nothing
// more. For a count of 4096 where the transport gives 1000 bytes and then 0, a finite time-out
// returns the 1000 at once, while an infinite one keeps asking until 4096 bytes or the end.
int xbrowserstreambuf::RawRead(char *data, int count)
{
    int got = 0;
    while (got < count) {
        if (m_end)
            break;
        int n = m_transport->Read(m_handle, data + got, count - got);
        if (n < 0) {
            // The end is remembered. Bytes gathered in this call are still delivered, and the next
            // call returns -1 without asking the transport again.
            m_end = true;
            break;
        }
        if (n > 0) {
            got += n;
            m_lastData = qmoEventNow();
            continue;
        }
        /* Nothing yet: a finite time-out ends the body when data stays
        ** away; otherwise wait and ask again. */
        if (!infinite(m_timeout)) {
            // Measured from the last arrival of data, so the time-out limits silence and not the
            // length of the whole body.
            if (qmoEventNow() - m_lastData > m_timeout) {
                m_end = true;
                break;
            }
            if (got > 0)
                break;
        }
        m_transport->Idle(1.0);
    }
    return got > 0 ? got : -1;
}

qmoBaseEvent *xbrowserstreambuf::CreateEvent() { return new qmoAlwaysEvent; }

bool xbrowserstreambuf::IsTimedOut()
{
    if (infinite(m_timeout))
        return false;
    // With a finite time-out an ended body counts as timed out too, whatever ended it.
    return m_end || qmoEventNow() - m_lastData > m_timeout;
}

xfakebuf::xfakebuf() : qmoIStreamBuf(4096) { Init(this); }

qmoBaseEvent *xfakebuf::CreateEvent() { return new qmoAlwaysEvent; }

/* ---- the stream -------------------------------------------------------------------- */

qmoHTTPBrowserStream::qmoHTTPBrowserStream(qmoHTTPBrowserStreamBase *transport) : m_transport(transport) {}

// Disconnect may call the transport to free text or close the handle, so the transport must still
// exist when the stream is destroyed.
qmoHTTPBrowserStream::~qmoHTTPBrowserStream() { qmoHTTPBrowserStream::Disconnect(); }

// Opens nothing. It stores the host and port for BuildURL; the transfer itself starts in
// SendRequest for GET and HEAD and in FlushRequest for POST.
bool qmoHTTPBrowserStream::Connect(const char *host, int port)
{
    m_browserHost = host ? host : "";
    m_browserPort = port;
    return true;
}

void qmoHTTPBrowserStream::FreeResponseText()
{
    if (m_responseText)
        m_transport->FreeText(m_responseText);
    m_responseText = nullptr;
}

// Releases what the stream holds, in order of dependence: the input buffer goes before the handle
// it reads from, and the body stream is closed before its file is removed. Returns whether a
// handle was open, so a second call answers false.
bool qmoHTTPBrowserStream::Disconnect()
{
    FreeResponseText();
    if (m_input) {
        // The base stream may still point at the buffer about to be deleted; its pointers are
        // cleared first so that none is left dangling.
        if (m_source == m_input) {
            m_source = nullptr;
            m_ibuf = nullptr;
        }
        delete m_input;
        m_input = nullptr;
    }
    if (m_body.IsOpen()) {
        if (m_obuf == m_body.GetFileBuf())
            m_obuf = nullptr;
        m_body.Close();
    }
    bool had = m_handle != 0;
    if (had)
        m_transport->Close(m_handle);
    m_handle = 0;
    DropBodyFile();
    return had;
}

qmoWString qmoHTTPBrowserStream::BuildURL()
{
    const char *uri = httpRequest::uri.c_str() ? httpRequest::uri.c_str() : "/";
    qmoString url = qmo_url_build(m_browserScheme.c_str(), m_browserHost.c_str(), m_browserPort, nullptr, nullptr, uri);
    return qmoWString(url.c_str());
}

qmoWString qmoHTTPBrowserStream::BuildHeaders()
{
    std::string text;
    qmoString type;
    if (httpRequest::GetContentType(type))
        text += std::string("Content-Type: ") + type.c_str() + "\r\n";
    qmoMemStream mem;
    if (mem.Open(qmoAsciiSerializer::GetInstance())) {
        WriteOtherHeaders(mem, static_cast<httpRequest &>(*this));
        // Flushed before the text is taken, so header lines still held in the stream's buffer are
        // not lost.
        mem.Flush();
        qmoString other = mem.GetText();
        if (other.c_str())
            text += other.c_str();
    }
    return qmoWString(text.c_str());
}

bool qmoHTTPBrowserStream::CreateBodyFile(qmoFSEntry &file)
{
    // The flag records that the file belongs to this stream; DropBodyFile deletes nothing without
    // it.
    m_bodyFileMade = file.SetToTempFileName("qmo");
    return m_bodyFileMade;
}

void qmoHTTPBrowserStream::DropBodyFile()
{
    /* Only a file this stream made is ever deleted. */
    if (m_bodyFileMade && m_bodyFile.GetPath().GetLength() > 0 && m_bodyFile.Exists())
        m_bodyFile.Remove();
    m_bodyFileMade = false;
    m_bodyFile = qmoFSEntry();
}

// GET and HEAD open the transfer at once, and success is a non-zero handle, not the opener's
// status. POST sends nothing yet: it opens a temporary file for the caller to write the body into,
// and FlushRequest hands that file over. Any other method is refused.
bool qmoHTTPBrowserStream::SendRequest()
{
    qmoWString url = BuildURL(), headers = BuildHeaders();
    FreeResponseText();
    const char *method = m_method.c_str() ? m_method.c_str() : "";
    if (strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0) {
        intptr_t handle = 0;
        if (strcmp(method, "GET") == 0)
            m_transport->OpenGet(url.c_str(), headers.c_str(), handle);
        else
            m_transport->OpenHead(url.c_str(), headers.c_str(), handle);
        m_handle = handle;
        return m_handle != 0;
    }
    if (strcmp(method, "POST") == 0) {
        // A body left from an earlier POST is closed and its file deleted first. CreateBodyFile
        // overwrites the entry and its flag, after which the old file could no longer be found for
        // deletion.
        if (m_body.IsOpen())
            m_body.Close();
        DropBodyFile();
        if (!CreateBodyFile(m_bodyFile))
            return false;
        return m_body.OpenForWrite(m_bodyFile.GetPath().c_str(), qmoAsciiSerializer::GetBinaryInstance());
    }
    return false;
}

bool qmoHTTPBrowserStream::FlushRequest()
{
    if (!m_body.IsOpen())
        return false;
    /* The body is written through this stream's output side straight into
    ** the file's buffer, so a failed write shows on either. */
    bool failed = (qmoOStream::GetState() & ~QMO_STREAM_EOF) != 0;
    // Failures are gathered from three places: the output state before the flush, the file
    // stream's state after it, and the close, where the last buffered bytes may still fail to
    // reach the disk. The file has to be complete before OpenPost, which gets only its path.
    m_body.Flush();
    failed = failed || m_body.GetState() != 0;
    if (m_obuf == m_body.GetFileBuf())
        m_obuf = nullptr;
    if (!m_body.Close())
        failed = true;
    if (failed) {
        // The answer is made up locally, without any request going out: -7 makes GetInputSource
        // supply an xfakebuf in place of a transport buffer, and the 413 status and reason stand
        // where a server's would.
        m_status = -7;
        httpResponse::statusCode = 413;
        qmoFSEntry temp;
        temp.SetToTempDir();
        char message[1024];
        snprintf(message, sizeof message,
                 "Request to the server failed because there is insufficient space in the temporary folder '%s'",
                 temp.GetPath().c_str());
        httpResponse::reason = message;
        return false;
    }
    qmoWString url = BuildURL(), headers = BuildHeaders(), path(m_bodyFile.GetPath().c_str());
    intptr_t handle = 0;
    m_transport->OpenPost(url.c_str(), headers.c_str(), path.c_str(), handle);
    // The body file stays on disk after the open, since the transport was given a path and not the
    // contents. Disconnect or the next POST removes it.
    m_handle = handle;
    return m_handle != 0;
}

// Asks for the response head until there is text, leaving it in m_responseText for ReadResponse.
// The transport is asked before the deadline is tested, so a zero time-out still gets one try. The
// pause between tries is at least a second, so the wait can overrun its time-out by about that
// much.
bool qmoHTTPBrowserStream::WaitForData(const qmoTimeval &timeout)
{
    FreeResponseText();
    qmoTimeval deadline = qmoEventNow() + timeout;
    while (!m_transport->GetResponse(m_handle, m_responseText) || !m_responseText) {
        if (!infinite(timeout) && qmoEventNow() > deadline)
            return false;
        m_transport->Idle(1.0);
    }
    return true;
}

bool qmoHTTPBrowserStream::ReadResponse()
{
    if (!m_responseText)
        return false;
    qmoString narrow(m_responseText);
    std::string text = narrow.c_str() ? narrow.c_str() : "";
    // A text that ends with the line break of its last header gets one more, giving the blank line
    // that closes an HTTP head.
    text += "\n";
    std::stringbuf in(text, std::ios_base::in);
    bool ok = qmoHTTPReadHead(&in, static_cast<httpResponse &>(*this));
    // The text is used up whether or not it parsed; another ReadResponse fails until WaitForData
    // has fetched a new one.
    FreeResponseText();
    return ok;
}

// Hands out a fresh buffer and deletes the previous one, so a pointer from an earlier call is no
// longer valid. The stream keeps ownership and Disconnect deletes the last one.
xstreambuf *qmoHTTPBrowserStream::GetInputSource()
{
    if (m_input) {
        if (m_source == m_input) {
            m_source = nullptr;
            m_ibuf = nullptr;
        }
        delete m_input;
    }
    if (m_status == -7)
        m_input = new xfakebuf;
    else
        m_input = new xbrowserstreambuf(m_handle, m_transport);
    return m_input;
}

// There is a buffer only while the body file is open, between SendRequest for a POST and
// FlushRequest.
std::streambuf *qmoHTTPBrowserStream::GetOutputBuffer() { return m_body.IsOpen() ? m_body.GetFileBuf() : nullptr; }

bool qmoHTTPBrowserStream::ParseURL(const char *url, qmoString &scheme, qmoString &host, int &port, qmoString &path)
{
    if (qmo_url_parse(url, scheme, host, port, path) != 1)
        return false;
    const char *s = scheme.c_str() ? scheme.c_str() : "";
    return strcasecmp(s, "http") == 0 || strcasecmp(s, "https") == 0;
}

// Keeps just the scheme, in lower case, for BuildURL; host and port arrive through Connect.
bool qmoHTTPBrowserStream::AcceptLocation(const char *scheme, const char *, int, const char *)
{
    std::string lower = scheme ? scheme : "";
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    m_browserScheme = lower.c_str();
    return true;
}

/* ---- the signaller ----------------------------------------------------------------- */

namespace {

/* A consumer outside the main thread, or one that pumps, waits this long
** at a time. */
constexpr DWORD kWaitSlice = 48;
// Set in a command sent from the main thread, so the worker knows who is waiting: command 2
// travels as 0x80000002 and masking the bit off gives 2 again. The value -1 has this bit too, so
// it must be tested before masking.
constexpr unsigned kMainThreadBit = 0x80000000u;

bool replaying(qmoSbController *sb) { return sb && sb->Playing(); }

/* A signal is a soft synchronisation point, passed before the event is set;
** a replay sets no event. False when the event could not be set. */
bool signalEvent(const char *name, HANDLE event)
{
    if (qmoSbController *sb = qmoSbControllerNow()) {
        // Read before the synchronisation point, so a change of state inside it does not alter
        // what is done with this signal.
        bool playing = sb->Playing();
        qmoSbSync(name);
        if (playing)
            return true;
    }
    return SetEvent(event) != FALSE;
}

/* A wait is a value event: a replay reads the recorded result instead of
** waiting, a recording writes the result; otherwise only the sequence
** advances. */
template <class Wait> DWORD sandboxWait(const char *name, Wait wait)
{
    qmoSbController *sb = qmoSbControllerNow();
    if (!sb)
        return wait();
    DWORD result;
    if (sb->Playing()) {
        // The bypass covers the record's own reads and writes but not the wait itself, which runs
        // outside it.
        qmoSbEnableBypass(1);
        result = (DWORD)sb->ReadValueEvent(name);
        qmoSbEnableBypass(0);
    } else {
        result = wait();
    }
    qmoSbEnableBypass(1);
    if (sb->Recording())
        sb->WriteValueEvent(name, (int)result);
    else if (!sb->Playing())
        sb->NextSequence();
    qmoSbEnableBypass(0);
    return result;
}

} // namespace

// Both events reset themselves and start unset. One set releases one wait, and a set that comes
// before the wait is kept, so the two sides can take turns without losing a signal.
qmoThrSPSCSignaller::qmoThrSPSCSignaller()
    : m_toProducer(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_toConsumer(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
}

qmoThrSPSCSignaller::~qmoThrSPSCSignaller()
{
    if (m_toProducer)
        CloseHandle(m_toProducer);
    if (m_toConsumer)
        CloseHandle(m_toConsumer);
}

void qmoThrSPSCSignaller::SignalConsumer(int reply)
{
    /* Stored first: in a replay the consumer's turn may come as soon as
    ** the synchronisation point has passed. */
    m_reply = reply;
    signalEvent("SPSCSignaller::SignalConsumer", m_toConsumer);
}

DWORD qmoThrSPSCSignaller::WaitForConsumer()
{
    return sandboxWait("SPSCSignaller::WaitForConsumer",
                       [this] { return WaitForSingleObject(m_toProducer, INFINITE); });
}

int qmoThrSPSCSignaller::TakeCommand()
{
    if (WaitForConsumer() != WAIT_OBJECT_0)
        return -1;
    // Emptying the slot as it is read means a command is taken once. A wake with no new command
    // yields -1, the same answer as a failed wait, and callers stop on both.
    return m_command.exchange(-1);
}

DWORD qmoThrSPSCSignaller::SignalProducer(DWORD milliseconds)
{
    /* One call that sets and waits: a failed set fails the wait. */
    bool set = signalEvent("SPSCSignaller::SignalProducer", m_toProducer);
    return sandboxWait("SPSCSignaller::WaitForProducer",
                       [&] { return set ? WaitForSingleObject(m_toConsumer, milliseconds) : WAIT_FAILED; });
}

DWORD qmoThrSPSCSignaller::WaitForProducer(DWORD milliseconds)
{
    return sandboxWait("SPSCSignaller::WaitForProducer",
                       [&] { return WaitForSingleObject(m_toConsumer, milliseconds); });
}

// Sends one command and waits for the worker's signal. The command is stored before the event is
// set, so the woken worker finds it. How the wait is cut up depends on the calling thread and the
// pumping setting, but all paths end in one recorded result.
DWORD qmoThrSPSCSignaller::SendAndWait(int command, bool pumping)
{
    bool pumpSetting = qmoAuxWndGetPumping();
    DWORD got;
    if (thrIsInMainThread()) {
        m_command = (int)((unsigned)command | kMainThreadBit);
        if (!pumping) {
            got = SignalProducer(INFINITE);
        } else {
            // A zero wait sets the event and looks once, so a reply that is already there skips
            // the pumping loop.
            got = SignalProducer(0);
            // The waits in the loop are not recorded, so a replay must not enter them; its result
            // comes from the GotSignal value below.
            if (got == WAIT_TIMEOUT && !replaying(qmoSbControllerNow())) {
                /* The message wait. The platform has no message queue and
                ** never makes the hidden window, so only the event wakes
                ** it; with the pumping setting on, short waits stand in for
                ** the wakes that messages would bring, each followed by the
                ** host's idle work. */
                do {
                    got = WaitForSingleObject(m_toConsumer, pumpSetting ? kWaitSlice : INFINITE);
                    if (pumpSetting)
                        OnIdle(true);
                } while (got == WAIT_TIMEOUT);
            }
        }
    } else {
        m_command = command;
        DWORD slice = pumpSetting ? INFINITE : kWaitSlice;
        got = SignalProducer(slice);
        while (got == WAIT_TIMEOUT) {
            // A true answer from OnIdle makes the next wait zero, so idle work goes on without a
            // pause. ListeningStream::OnIdle answers false outside the main thread, which keeps
            // its waits at 48 ms.
            if (qmoHTTPBrowserGetMarshaller())
                slice = OnIdle(false) ? 0 : kWaitSlice;
            got = WaitForProducer(slice);
        }
    }
    // Recorded once after the loops, so a replay gets the same outcome however many slices the
    // original wait took.
    return sandboxWait("SPSCSignaller::GotSignal", [got] { return got; });
}

// Repeats a command until ExamineReply ends the request: -1 returns the reply, -2 sends the same
// command again, and any other value becomes the next command. A read that gets reply 1 and then
// reply 4 sends command 2 twice and returns 4.
int qmoThrSPSCSignaller::Request(int command, bool pumping)
{
    for (;;) {
        /* Anything but the signal (a failed wait) ends the request: waiting
        ** again would only fail again. */
        if (SendAndWait(command, pumping) != WAIT_OBJECT_0)
            return -1;
        int reply = m_reply.exchange(-1);
        int next = ExamineReply(reply);
        if (next == -1)
            return reply;
        if (next != -2)
            command = next;
    }
}

/* ---- the listening stream ---------------------------------------------------------- */

namespace {

/* The streams the adapters handed out, by address: a handle is treated as
** one only when it is here, so a service's own handle is never taken for a
** stream. Never destroyed: transfers may outlive the statics. */
std::mutex &liveLock()
{
    static std::mutex *lock = new std::mutex;
    return *lock;
}

std::set<intptr_t> &liveStreams()
{
    static std::set<intptr_t> *streams = new std::set<intptr_t>;
    return *streams;
}

void addLive(ListeningStream *s)
{
    std::lock_guard<std::mutex> guard(liveLock());
    liveStreams().insert((intptr_t)s);
}

void dropLive(ListeningStream *s)
{
    std::lock_guard<std::mutex> guard(liveLock());
    liveStreams().erase((intptr_t)s);
}

// The lock covers the lookup and not the use of the result, so a stream must not be closed while
// another call is still working on it.
ListeningStream *liveStream(intptr_t handle)
{
    std::lock_guard<std::mutex> guard(liveLock());
    return liveStreams().count(handle) ? reinterpret_cast<ListeningStream *>(handle) : nullptr;
}

typedef int32_t (*CoInitializeExFn)(void *reserved, DWORD mode);
typedef void (*CoUninitializeFn)(void);
enum : DWORD { COINIT_APARTMENTTHREADED = 2 };

struct OleEntries {
    CoInitializeExFn initialize = nullptr;
    CoUninitializeFn uninitialize = nullptr;
};

/* Looked up on the first run in the process. Linux has no OLE: nothing is
** found and each run skips both calls. */
const OleEntries &oleEntries()
{
    // The language runs this initialiser once even when several transfer threads arrive together.
    // The library is not unloaded, so the pointers stay valid for later runs.
    static const OleEntries entries = [] {
        OleEntries e;
        if (HMODULE ole = LoadLibraryA("ole32.dll")) {
            e.initialize = (CoInitializeExFn)GetProcAddress(ole, "CoInitializeEx");
            e.uninitialize = (CoUninitializeFn)GetProcAddress(ole, "CoUninitialize");
        }
        return e;
    }();
    return entries;
}

/* What a marshaller runs in the caller's thread. */
void *runHandedOverCall(void *call)
{
    qmoAuxWndOnCall((const qmoAuxWndCall *)call);
    return nullptr;
}

} // namespace

ListeningStream::ListeningStream() : m_callEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

ListeningStream::~ListeningStream()
{
    // Taken out of the set before the memory goes, so a closed handle is no longer recognised. For
    // a stream that was never added this changes nothing.
    dropLive(this);
    if (m_callEvent)
        CloseHandle(m_callEvent);
}

bool ListeningStream::OnIdle(bool)
{
    if (!thrIsInMainThread())
        return false;
    if (qmoBrowserPollFn poll = entry(g_callbacks.poll))
        poll();
    return true;
}

// Decides in the caller's thread what a reply means. Reply 2 asks the main thread to make the
// marshalled call here, while the worker waits, and then to repeat the command; reply 1 asks for a
// plain repeat. Everything else, such as 0, 3, 4 or 5, completes the request.
int ListeningStream::ExamineReply(int reply)
{
    if (reply == 2 && thrIsInMainThread()) {
        if (qmoBrowserMarshalledCallFn call = entry(g_callbacks.marshalledCall))
            call(m_data, m_length);
        return -2;
    }
    return reply == 1 ? -2 : -1;
}

// Opens a HEAD request without a thread. The running flag is not set here, so Read, Status and
// Close go straight to the table with the handle.
int ListeningStream::Open(const char16_t *url, const char16_t *headers)
{
    m_state = 0;
    qmoBrowserOpenFn open = entry(g_callbacks.openHead);
    return open ? open(url, headers, &m_handle) : -1;
}

// The worker's life: command 0 opens the transfer and runs it, with Progress taking the commands
// that arrive meanwhile. Once the run entry has returned, this loop answers what is left: 1 with
// the final status, 2 with the end of data, 3 by stopping.
void ListeningStream::Run()
{
    const OleEntries &ole = oleEntries();
    if (ole.initialize)
        ole.initialize(nullptr, COINIT_APARTMENTTHREADED);
    for (bool going = true; going;) {
        int command = TakeCommand();
        if (command == -1)
            break; /* a failed wait: no command can come any more */
        switch (command & ~(int)kMainThreadBit) {
        case 0: {
            qmoBrowserAsyncOpenFn open = entry(g_callbacks.asyncOpen);
            // The strings belong to the caller of OpenThreaded, which is waiting for the reply
            // while they are used here. After that reply it may release them.
            m_openResult = open ? open(m_args[0], m_args[1], m_args[2], Progress, this, &m_handle) : -1;
            if (m_openResult != 0) {
                // No reply is sent here: the one after the loop releases the caller, which then
                // finds the failure in m_openResult.
                going = false;
                break;
            }
            // Must come before the run entry. Progress waits for further commands during the run,
            // and the caller can send none until its open has been answered.
            SignalConsumer(0);
            qmoBrowserRunFn run = entry(g_callbacks.run);
            m_finalStatus = run ? run(m_handle) : -1;
            break;
        }
        case 1:
            m_statusResult = m_finalStatus;
            SignalConsumer(3);
            break;
        case 2: SignalConsumer(5); break;
        case 3: going = false; break;
        }
    }
    // Answers the command that ended the loop, either 3 or a failed open; without it the caller
    // would wait for a reply from a thread that is gone.
    SignalConsumer(0);
    if (ole.uninitialize)
        ole.uninitialize();
}

// Called by the transfer in the worker thread. It takes one waiting command, does the work of its
// own kind whatever that command was, and replies. A read that meets kind 1 thus ends with 0
// bytes, which RawRead takes as nothing yet, and a status request that meets kind 2 gets result 0.
int ListeningStream::Progress(ListeningStream *s, int kind, int size, intptr_t value)
{
    if (!s || kind < 1 || kind > 3)
        return 0;
    /* The transfer advances only while the consumer asks for something. */
    int raw = s->TakeCommand();
    if (raw == -1)
        return 0; /* a failed wait: no consumer to answer */
    // Returning 1 tells the transfer to stop. Reply 1 makes the closing caller send 3 again, and
    // that second one is taken by Run after the run entry returns, which ends the thread.
    if ((raw & ~(int)kMainThreadBit) == 3) {
        s->SignalConsumer(1);
        return 1;
    }
    switch (kind) {
    case 1: {
        qmoBrowserResponseFn response = entry(g_callbacks.response);
        s->m_statusResult = response ? response(s->m_handle, &s->m_statusValue) : 0;
        s->SignalConsumer(3);
        break;
    }
    case 2: {
        /* Only a read leaves room in a buffer: any other command copies
        ** nothing. */
        int count = size < s->m_remaining ? size : s->m_remaining;
        qmoBrowserReadFn read = entry(g_callbacks.read);
        int n = count > 0 && read ? read(s->m_handle, s->m_buffer, count) : 0;
        if (n > 0) {
            // A reader that claims more than it was asked for would otherwise drive m_remaining
            // below zero and the pointer past the buffer.
            n = n < count ? n : count;
            s->m_buffer += n;
            s->m_remaining -= n;
        }
        s->SignalConsumer(4);
        break;
    }
    case 3:
        if (raw & (int)kMainThreadBit) {
            /* The caller is the main thread: it runs the call itself on
            ** reply 2 and sends its command again. */
            s->SetCallData((void *)s->m_handle, value);
            s->SignalConsumer(2);
            // The repeated command is the sign that the main thread has finished the call. It is
            // used up here, so the reply 1 below makes the caller send it once more for the next
            // event: command 2, reply 2, the call, command 2, reply 1, command 2.
            if (s->TakeCommand() == -1)
                return 0;
        } else {
            s->RunMarshalledCall(value);
        }
        s->SignalConsumer(1);
        break;
    }
    return 0;
}

void ListeningStream::RunMarshalledCall(intptr_t value)
{
    // The record lives on this stack and carries no event, so the marshaller has to finish the
    // call before it returns.
    qmoAuxWndCall call = {(void *)m_handle, value, nullptr};
    if (qmoBrowserMarshallerFn marshaller = entry(g_callbacks.marshaller))
        marshaller(runHandedOverCall, &call);
    /* Otherwise the hidden window's thread would run it (message 13369 with
    ** the call event); the platform never makes that window, so without a
    ** marshaller the call is not run. */
}

int ListeningStream::OpenThreaded(const char16_t *url, const char16_t *headers, const char16_t *bodyFile)
{
    m_args[0] = url;
    m_args[1] = headers;
    m_args[2] = bodyFile;
    if (!IsReady())
        return 500;
    // Set before the start and taken back if it fails: openAdapter deletes a stream only when this
    // flag is off, meaning no thread can be using it.
    m_running = true;
    if (!Start()) {
        m_running = false;
        return 500;
    }
    m_count = Request(0);
    if (m_count == -1)
        return -1; /* the thread may go on: the stream stays running */
    /* A failed open has ended the thread. */
    if (m_openResult != 0) {
        // Joined before the flag is cleared, because openAdapter then deletes the stream and the
        // thread must have left it by that time.
        Wait();
        m_running = false;
    }
    return m_openResult;
}

// Lends the caller's buffer to the worker for one request. The result is the number of bytes
// copied, possibly 0 when another event came first, or -1 at the end or on a failed wait. Once
// reply 5 is the last one held, further reads return -1 without asking.
int ListeningStream::Read(void *buffer, int size)
{
    if (!m_running) {
        qmoBrowserReadFn read = entry(g_callbacks.read);
        return read ? read(m_handle, buffer, size) : -1;
    }
    if (m_count == 5 || !buffer || size < 0)
        return -1;
    m_buffer = (char *)buffer;
    m_remaining = size;
    m_count = Request(2);
    // Progress lowers m_remaining as it copies: with a size of 4096 and 3096 left over, 1000 bytes
    // were taken.
    int taken = size - m_remaining;
    // The loan ends here, so a data event that meets a later status request has no room and copies
    // nothing.
    m_buffer = nullptr;
    m_remaining = 0;
    return m_count == 5 || m_count == -1 ? -1 : taken;
}

int ListeningStream::Status(char16_t **value)
{
    if (!value)
        return 0;
    if (!m_running) {
        qmoBrowserResponseFn response = entry(g_callbacks.response);
        return response ? response(m_handle, value) : 0;
    }
    m_count = Request(1);
    *value = m_count == -1 ? nullptr : m_statusValue;
    int result = m_count == -1 ? 0 : m_statusResult;
    // The text now belongs to the caller. Clearing the field keeps a later status request from
    // handing out the same pointer again.
    m_statusValue = nullptr;
    m_statusResult = 0;
    return result;
}

// Ends the stream and deletes it, so it must have come from new and must not be touched
// afterwards. A running stream answers 0; otherwise the result is that of the close entry.
int ListeningStream::Close()
{
    int result = 0;
    if (!m_running) {
        qmoBrowserCloseFn close = entry(g_callbacks.close);
        result = close ? close(m_handle) : -1;
    } else {
        m_count = Request(3);
        // The worker still uses the stream's members after its last reply, so it is joined before
        // the delete.
        Wait();
    }
    delete this;
    return result;
}

/* ---- the adapters ------------------------------------------------------------------ */

namespace {

// Chooses what the open calls hand out: a ListeningStream when on, the table's own handle when
// off. Read, Status and Close go by the set of live streams instead, so changing this does not
// upset handles that are already open.
bool g_wrapListening = true;

int openAdapter(const char16_t *url, const char16_t *headers, const char16_t *bodyFile, intptr_t *handle)
{
    ListeningStream *stream = new ListeningStream;
    int status = stream->OpenThreaded(url, headers, bodyFile);
    if (status == 0) {
        // Registered after the open has succeeded, so a failed stream's address is not recognised
        // as a handle.
        addLive(stream);
        *handle = (intptr_t)stream;
    } else if (!stream->IsRunning()) {
        delete stream;
    }
    /* After a failed wait the thread may still hold the stream: it is left
    ** to it rather than freed under it. */
    return status;
}

} // namespace

bool qmoListeningStreamSetWrapping(bool on)
try {
    // Returns the previous setting, which lets a caller put it back later.
    return __atomic_exchange_n(&g_wrapListening, on, __ATOMIC_RELAXED);
}
QMO_C_CATCH(qmoNullConv)

bool qmoListeningStreamGetWrapping()
try {
    return __atomic_load_n(&g_wrapListening, __ATOMIC_RELAXED);
}
QMO_C_CATCH(qmoNullConv)

int qmoListeningStreamOpenGet(const char16_t *url, const char16_t *headers, intptr_t *handle)
try {
    if (!handle)
        return -1;
    *handle = 0;
    if (!qmoListeningStreamGetWrapping()) {
        qmoBrowserOpenFn open = entry(g_callbacks.openGet);
        return open ? open(url, headers, handle) : -1;
    }
    // GET and POST share the threaded path; a null body file is what sets a GET apart.
    return openAdapter(url, headers, nullptr, handle);
}
QMO_C_CATCH(qmoStatusConv)

int qmoListeningStreamOpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile, intptr_t *handle)
try {
    if (!handle)
        return -1;
    *handle = 0;
    if (!qmoListeningStreamGetWrapping()) {
        qmoBrowserOpenPostFn open = entry(g_callbacks.openPost);
        return open ? open(url, headers, bodyFile, handle) : -1;
    }
    return openAdapter(url, headers, bodyFile, handle);
}
QMO_C_CATCH(qmoStatusConv)

int qmoListeningStreamRead(intptr_t handle, void *buffer, int size)
try {
    if (ListeningStream *stream = liveStream(handle))
        return stream->Read(buffer, size);
    qmoBrowserReadFn read = entry(g_callbacks.read);
    return read ? read(handle, buffer, size) : -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoListeningStreamStatus(intptr_t handle, char16_t **value)
try {
    if (ListeningStream *stream = liveStream(handle))
        return stream->Status(value);
    qmoBrowserResponseFn response = entry(g_callbacks.response);
    return response && value ? response(handle, value) : 0;
}
QMO_C_CATCH(qmoNullConv)

int qmoListeningStreamClose(intptr_t handle)
try {
    if (ListeningStream *stream = liveStream(handle))
        return stream->Close();
    qmoBrowserCloseFn close = entry(g_callbacks.close);
    return close ? close(handle) : -1;
}
QMO_C_CATCH(qmoStatusConv)

int qmoListeningStreamCreate(const char16_t *url, const char16_t *headers, ListeningStream **result)
try {
    if (!result)
        return -1;
    *result = nullptr;
    if (!qmoListeningStreamGetWrapping()) {
        intptr_t handle = 0;
        qmoBrowserOpenFn open = entry(g_callbacks.openHead);
        int status = open ? open(url, headers, &handle) : -1;
        // Here the pointer is the service's handle in disguise. It must not be dereferenced, only
        // passed back as a handle to the read, status and close calls, which do not find it among
        // the live streams and use the table.
        if (status == 0)
            *result = reinterpret_cast<ListeningStream *>(handle);
        return status;
    }
    ListeningStream *stream = new ListeningStream;
    int status = stream->Open(url, headers);
    if (status != 0) {
        delete stream;
        return status;
    }
    addLive(stream);
    *result = stream;
    return 0;
}
QMO_C_CATCH(qmoStatusConv)
