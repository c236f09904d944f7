#include <gtest/gtest.h>

#include <thread>

#include "util/channel.h"

using namespace quorrel;
using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAcrossThreads) {
    auto [tx, rx] = make_channel<int>();
    std::thread producer([tx = std::move(tx)] {
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
    });
    for (int i = 0; i < 1000; ++i) {
        int v = -1;
        ASSERT_EQ(rx.recv_timeout(v, 5s), RecvStatus::Value);
        EXPECT_EQ(v, i);
    }
    producer.join();
    int v;
    EXPECT_EQ(rx.recv_timeout(v, 10ms), RecvStatus::Closed);
}

TEST(Channel, SendFailsOnceReceiverIsDropped) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    rx.close();
    EXPECT_FALSE(tx.send(2));
    EXPECT_FALSE(tx.receiver_alive());
}

TEST(Channel, QueuedValuesComeBeforeClosed) {
    auto [tx, rx] = make_channel<int>();
    tx.send(7);
    tx.release();
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
}

TEST(Channel, TimeoutWhileSendersLive) {
    auto [tx, rx] = make_channel<int>();
    int v;
    EXPECT_EQ(rx.recv_timeout(v, 20ms), RecvStatus::Timeout);
    Sender<int> copy = tx;
    tx.release();
    EXPECT_EQ(rx.recv_timeout(v, 20ms), RecvStatus::Timeout);
    copy.release();
    EXPECT_EQ(rx.recv_timeout(v, 20ms), RecvStatus::Closed);
}
