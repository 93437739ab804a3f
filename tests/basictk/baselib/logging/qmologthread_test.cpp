/*
** Worker threads have logger stacks of their own, made on first use and
** emptied when the thread ends; records of several threads stay whole lines.
*/
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "tests/basictk/baselib/logging/qmolog_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

TEST(LogThreads, WorkersKeepStacksOfTheirOwn)
{
    VyrTestDir dir;
    testExpectChildrenPass("LogThreadChild", "QVL_LOG_ACTIVATE=t QVL_LOG_DIR='" + dir.path() + "'");
}

namespace {

const int kRecords = 50;

struct Worker {
    int index = 0;
    bool ownStack = false;
    bool restored = false;
};

void work(thrThread *)
{
    Worker *w = (Worker *)thrCThread_GetData((thrCThread *)thrThread_GetCurrent());
    qmoLogger *current = qmoLogGetCurrentLogger();
    w->ownStack = current == qmoLogG.dummyLogger; /* the main thread's logger is not seen */
    current->Release();
    std::string name = "worker" + std::to_string(w->index);
    qmoLogger *mine = qmoLogGetCurrentManager()->GetLogger(name.c_str(), "Worker", nullptr);
    qmoLogPushLogger(mine);
    mine->Release();
    for (int i = 0; i < kRecords; i++) {
        qmoLogger *child = qmoLogGetChildLogger("step", "Step", nullptr);
        {
            qmoLocalLogger local(child);
            child->Release();
            local.BeginOperation("op");
            qmoLogError(nullptr, "record %d of %d", i, w->index);
        }
    }
    current = qmoLogGetCurrentLogger();
    w->restored = current == mine;
    current->Release();
    /* Left on the stack: the thread's end releases it. */
}

} // namespace

TEST(LogThreadChild, RecordsOfWorkersStayWhole)
{
    VyrTestDir out;
    thrEnableThreading();
    ASSERT_EQ(qmoLogTieFile("*", nullptr, out.path().c_str(), "threads"), E_OK);
    qmoLogger *mainLogger = qmoLogGetCurrentManager()->GetLogger("main", "Main", nullptr);
    qmoLogPushLogger(mainLogger);
    mainLogger->Release();

    std::vector<Worker> workers(4);
    std::vector<thrCThread *> threads;
    for (int i = 0; i < 4; i++) {
        workers[i].index = i;
        thrCThread *th = thrCThread_New(0);
        thrCThread_SetFunc(th, work);
        thrCThread_SetData(th, &workers[i]);
        threads.push_back(th);
    }
    /* Detached threads end with their job (joinable ones are parked for
    ** reuse), so their stacks go. */
    for (thrCThread *th : threads)
        thrCThread_Start(th, THR_MODE_DETACHED);

    /* Each thread's last line comes from its end, where its stack goes. */
    std::vector<std::string> lines;
    for (int wait = 0; wait < 1000; wait++) {
        lines = logTestLines(out / "threads.1");
        int ends = 0;
        for (const std::string &line : lines)
            ends += line.find(": Worker finished") != std::string::npos;
        if (ends == 4)
            break;
        usleep(10000);
    }
    /* A stack goes after the thread's routine has returned: the thread
    ** objects are no longer used. */
    for (thrCThread *th : threads)
        thrCThread_Delete(th);
    /* The main thread's logger stayed current, and kept the file open. */
    qmoLogger *current = qmoLogGetCurrentLogger();
    EXPECT_EQ(current, mainLogger);
    current->Release();
    qmoLogPopLogger();
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(workers[i].ownStack);
        EXPECT_TRUE(workers[i].restored);
        std::string name = "worker" + std::to_string(i);
        int records = 0, finished = 0;
        for (const std::string &line : lines) {
            if (line.find(": E: " + name + ".step.") != std::string::npos &&
                line.find("record ") != std::string::npos && line.substr(line.size() - 5) == " of " + std::to_string(i))
                records++;
            if (line.find("F: " + name + ": Worker finished") != std::string::npos)
                finished++;
        }
        EXPECT_EQ(records, kRecords);
        EXPECT_EQ(finished, 1);
    }
    /* every line is one whole line of the format */
    for (const std::string &line : lines)
        EXPECT_EQ(line.find("Z: "), 23u) << line;
}
