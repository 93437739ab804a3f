/*
** Message queues with the thread library switched on: a server and a
** client queue, each made and used by a thread of its own, exchange
** numbered messages over loopback. The client's thread polls for both, so
** the server's thread pops and replies while another thread reads and
** writes its channels; every reply comes back, in order. (One thread
** polls: the clock wrapper's tzset is not safe to run on two at once.)
*/
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "basictk/baselib/srccommapi/qmomsgqueue.h"
#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/baselib/srccommapi/qmosocktransport.h"
#include "qmomsg_testutil.h"
#include "tests/support/vyrtestthreading.h"

namespace {

const int kMessages = 20;

void exchange()
{
    qmoPoller *poller = qmoPoller::GetInstance();
    std::atomic<int> port{0};
    std::atomic<bool> serverDone{false}, clientDone{false};
    qmoMsgQueue *server = nullptr, *client = nullptr;
    std::string order;
    int echoed = 0;

    std::thread s([&] {
        server = qmoMsgQueue::GetInstance(peerAt("qvl://server", 0));
        qmoAcceptor *a = nullptr;
        qmoTransport::SelectByScheme("net", 0, 0)->CreateAcceptor(&a, nullptr, 0, false);
        qmoConnectionPoint *p = nullptr;
        a->GetEndPoint(&p);
        qmoString address = p->GetAddress();
        p->Release();
        server->AddAcceptor("main", qmoRCHandle<qmoAcceptor>(a));
        a->Release();
        port = atoi(strrchr(address.c_str(), ':') + 1);
        for (int round = 0; round < 20000 && !(clientDone && echoed == kMessages); round++) {
            qmoMsgEnvelope *e = nullptr;
            while (server->PopMessage(&e) == E_OK) {
                std::string text = takeText(e);
                qmoMsgEnvelope *reply = e->CreateReply().Detach();
                e->Release();
                e = nullptr;
                if (reply && pushText(server, reply, std::string("echo:").append(text)) == E_OK)
                    echoed++;
            }
            usleep(500);
        }
        serverDone = true;
    });
    std::thread c([&] {
        while (port == 0)
            usleep(100);
        client = qmoMsgQueue::GetInstance(peerAt("qvl://client", 0));
        if (client->OpenChannel(peerAt("qvl://server", port), false) != E_OK) {
            clientDone = true;
            return;
        }
        for (int i = 0; i < kMessages; i++) {
            qmoMsgEnvelope *e = nullptr;
            if (client->CreateEnvelope(&e, qmoURI("qvl://server")) == E_OK)
                pushText(client, e, std::string("m").append(std::to_string(i)));
        }
        int got = 0;
        for (int round = 0; round < 20000 && got < kMessages; round++) {
            poller->Poll(false);
            qmoMsgEnvelope *e = nullptr;
            while (client->PopMessage(&e) == E_OK) {
                order += takeText(e) + " ";
                e->Release();
                e = nullptr;
                got++;
            }
            usleep(500);
        }
        clientDone = true;
    });
    s.join();
    c.join();

    std::string expect;
    for (int i = 0; i < kMessages; i++)
        expect += std::string("echo:m").append(std::to_string(i)) + " ";
    EXPECT_EQ(order, expect);
    EXPECT_EQ(echoed, kMessages);
    /* Shut down on one thread: the client's close reaches the server. */
    qmoMsgQueue::ReleaseInstance(client);
    for (int i = 0; i < 200; i++) {
        poller->Poll(false);
        usleep(500);
    }
    qmoMsgQueue::ReleaseInstance(server);
    poller->Stop();
}

TEST(MsgQueueThreads, TwoThreadsExchangeInOrder) { vyrWithThreading(exchange); }

} // namespace
