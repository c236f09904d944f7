/*
 * Exercises channels made by make_channel and make_bounded_channel, where a receive reports Value,
 * Timeout or Closed, and a sender can ask whether the receiver is alive. The tests cover order
 * across threads and how releasing every sender, closing the receiver or hanging up ends the
 * channel. They also cover the choices a sender has when a bounded queue is full.
 */
#include <gtest/gtest.h>

#include <thread>

#include "util/channel.h"

using namespace quorrel;
using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAcrossThreads) {
    auto [tx, rx] = make_channel<int>();
    // The sender is moved into the producer, so once the producer finishes no sender remains and
    // the final read gives Closed instead of Timeout.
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
    // A copied sender keeps the channel open: Closed comes only after both copies are released.
    Sender<int> copy = tx;
    tx.release();
    EXPECT_EQ(rx.recv_timeout(v, 20ms), RecvStatus::Timeout);
    copy.release();
    EXPECT_EQ(rx.recv_timeout(v, 20ms), RecvStatus::Closed);
}

TEST(BoundedChannel, FullQueueRefusesOrDropsTheOldestAsTheSenderChooses) {
    auto [tx, rx] = make_bounded_channel<int>(3);
    EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(2), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(3), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(4), SendStatus::Full);
    // The queue holds 1, 2, 3, so dropping the oldest removes 1 and the next send removes 2,
    // leaving 3, 5, 6 to read.
    EXPECT_EQ(tx.send_dropping_oldest(5), SendStatus::DroppedOldest);
    EXPECT_TRUE(tx.send(6));  // drops 2
    int v = 0;
    for (int expected : {3, 5, 6}) {
        ASSERT_EQ(rx.try_recv(v), RecvStatus::Value);
        EXPECT_EQ(v, expected);
    }
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Timeout);
    EXPECT_EQ(tx.try_send(7), SendStatus::Sent);  // room again once read
    rx.close();
    EXPECT_EQ(tx.try_send(8), SendStatus::Closed);
    EXPECT_EQ(tx.send_dropping_oldest(8), SendStatus::Closed);
}

TEST(BoundedChannel, HangUpDiscardsWhatIsQueuedAndEndsTheChannelForEverySender) {
    auto [tx, rx] = make_bounded_channel<int>(8);
    Sender<int> other = tx;  // another live sender does not keep it open
    tx.send(1);
    tx.send(2);
    // Unlike release, hang_up discards the queued 1 and 2 and closes the channel although other is
    // still alive.
    tx.hang_up();
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
    EXPECT_TRUE(rx.hung_up());
    EXPECT_FALSE(other.send(3));
    EXPECT_FALSE(other.receiver_alive());
}

TEST(BoundedChannel, HangUpWakesAWaitingReceiver) {
    auto [tx, rx] = make_bounded_channel<int>(8);
    std::thread waiter([&rx = rx] {
        int v = 0;
        EXPECT_EQ(rx.recv_timeout(v, 30s), RecvStatus::Closed);
    });
    // The pause lets the waiter block first; finishing within 10 s shows hang_up woke it rather
    // than its 30 s timeout.
    std::this_thread::sleep_for(50ms);
    const auto begun = std::chrono::steady_clock::now();
    tx.hang_up();
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
}
