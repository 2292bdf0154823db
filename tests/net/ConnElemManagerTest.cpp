/*
 * Tests CConnElemManager on its own, without I/O threads. It covers which element Occupy and
 * OccupyAccepted hand out, when the table counts as full, what Release does to the set of idle
 * indexes, and how SweepDeadConns applies the idle limit against a fake clock. The sockets are
 * AF_UNIX socket pairs: the table takes one end and the fixture keeps the other and closes it.
 */
#include "net/ConnElemManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/net/NetTestUtil.h"

namespace {

// Both ends of socket pairs for the elements to take; the test's ends close with the fixture.
class Table : public ::testing::Test {
protected:
    // Returns the end for the table. The other end is recorded so the fixture can close it and
    // tests can read from it.
    int NewSocket() {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        m_peers.push_back(pair[1]);
        return pair[0];
    }
    ~Table() override {
        for (int fd : m_peers)
            close(fd);
    }

    const uint32_t ip = nettest::Ip("10.0.0.7");
    std::vector<int> m_peers;
};

// F_GETFD fails when fd is not an open descriptor.
bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

}  // namespace

TEST_F(Table, LowestIdleIndexFirstAndFullAtMaxConn) {
    CConnElemManager table(3);
    CConnElem* elems[3] = {};
    uint16_t type = 99;
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(table.IsFull());
        // Each port is a new key, so each call takes a new element.
        ASSERT_TRUE(table.Occupy(ip, static_cast<uint16_t>(100 + i), NewSocket(), elems[i], type));
        EXPECT_EQ(type, OCCUPY_NEW);
    }
    EXPECT_TRUE(table.IsFull());
    CConnElem* none = nullptr;
    // Both the plain path and the accepted path refuse a full table.
    EXPECT_FALSE(table.Occupy(ip, 200, NewSocket(), none, type));
    EXPECT_FALSE(table.OccupyAccepted(ip, 201, NewSocket(), none, type));

    // Released out of order: index 2 before index 0.
    table.Release(elems[2]);
    table.Release(elems[0]);
    EXPECT_FALSE(table.IsFull());
    EXPECT_EQ(table.Find(ConnKey{ip, 100}), nullptr);
    CConnElem* again = nullptr;
    // The lowest idle index comes back first, whatever the release order.
    ASSERT_TRUE(table.Occupy(ip, 300, NewSocket(), again, type));
    EXPECT_EQ(again, elems[0]);
    ASSERT_TRUE(table.Occupy(ip, 301, NewSocket(), again, type));
    EXPECT_EQ(again, elems[2]);
    // The keys in order are (ip,101), (ip,300) and (ip,301), so the list follows the keys and not
    // the indexes.
    EXPECT_EQ(table.GetActiveElems(), (std::vector<CConnElem*>{elems[1], elems[0], elems[2]}));  // key order
}

TEST_F(Table, NoElementsMeansAlwaysFull) {
    CConnElemManager table(0);
    EXPECT_TRUE(table.IsFull());
    CConnElem* elem = nullptr;
    uint16_t type = 0;
    EXPECT_FALSE(table.Occupy(ip, 1, NewSocket(), elem, type));
    EXPECT_EQ(table.TakeIdleIndex(), 0u);
}

TEST_F(Table, OccupyFindsAnExistingConnection) {
    CConnElemManager table(2);
    CConnElem* first = nullptr;
    uint16_t type = 99;
    const int s1 = NewSocket();
    ASSERT_TRUE(table.Occupy(ip, 100, s1, first, type));
    const int s2 = NewSocket();
    CConnElem* second = nullptr;
    // Same ip and port: the existing element is returned and keeps its first socket.
    ASSERT_TRUE(table.Occupy(ip, 100, s2, second, type));
    EXPECT_EQ(type, OCCUPY_EXISTING);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetSocket(), s1);
    EXPECT_TRUE(IsOpen(s2));  // left to the caller
    EXPECT_TRUE(table.GetConnectState(ConnKey{ip, 100}));
    EXPECT_FALSE(table.GetConnectState(ConnKey{ip, 101}));
    // The caller closes the socket the table did not take.
    close(s2);
}

TEST_F(Table, AcceptedConnectionReplacesTheOldOne) {
    CConnElemManager table(2);
    CConnElem* old = nullptr;
    uint16_t type = 99;
    const int s1 = NewSocket();
    ASSERT_TRUE(table.Occupy(ip, 100, s1, old, type));
    const int oldPeer = m_peers.back();
    const int s2 = NewSocket();
    CConnElem* replaced = nullptr;
    // An accepted socket for a key already in use ends the old connection and takes its place, and
    // it is reported as new.
    ASSERT_TRUE(table.OccupyAccepted(ip, 100, s2, replaced, type));
    EXPECT_EQ(type, OCCUPY_NEW);
    EXPECT_EQ(table.Find(ConnKey{ip, 100}), replaced);
    EXPECT_EQ(replaced->GetSocket(), s2);
    EXPECT_FALSE(old->IsConnected() && old->GetSocket() == s1);
    uint8_t byte;
    // recv returning 0 on the old peer shows that the old socket was closed in an orderly way.
    EXPECT_EQ(recv(oldPeer, &byte, 1, MSG_DONTWAIT), 0);  // the old connection was ended
    EXPECT_EQ(table.GetActiveElems().size(), 1u);
}

// Releasing an element twice, or one that is not active, loses no index and duplicates none.
TEST_F(Table, ReleaseOfAnInactiveElementKeepsTheIdleSet) {
    CConnElemManager table(2);
    CConnElem* a = nullptr;
    CConnElem* b = nullptr;
    uint16_t type = 0;
    ASSERT_TRUE(table.Occupy(ip, 1, NewSocket(), a, type));
    table.Release(a);
    // A second release of the same element, and a release of an element the table never owned,
    // must both leave the idle set unchanged.
    table.Release(a);
    CConnElem stranger;
    table.Release(&stranger);
    ASSERT_TRUE(table.Occupy(ip, 2, NewSocket(), a, type));
    // Two distinct elements followed by a refusal show that exactly two indexes are idle: none
    // lost and none added twice.
    ASSERT_TRUE(table.Occupy(ip, 3, NewSocket(), b, type));
    EXPECT_NE(a, b);
    EXPECT_TRUE(table.IsFull());
    CConnElem* none = nullptr;
    EXPECT_FALSE(table.Occupy(ip, 4, NewSocket(), none, type));
}

TEST_F(Table, SweepReleasesAfterTheIdleLimit) {
    struct Case {
        const char* what;
        std::vector<uint64_t> dataAt;  // seconds after attaching at which data arrives
        uint64_t sweepAt;
        bool alive;
    };
    const Case cases[] = {
        {"14 s without data", {}, 14, true},
        {"15 s without data", {}, 15, false},
        {"data every 10 s", {10, 20, 30, 40, 50}, 64, true},
        {"15 s after the last data", {10, 20}, 35, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::FakeSecondsClock clock(5000);
        // One element, the fake clock at 5000 and an idle limit of 15 s.
        CConnElemManager table(1, clock, 5000, 15);
        CConnElem* elem = nullptr;
        uint16_t type = 0;
        ASSERT_TRUE(table.Occupy(ip, 9, NewSocket(), elem, type));
        // Steps the clock one second at a time, so data and sweeps happen at the exact seconds of
        // each case.
        for (uint64_t t = 1; t <= c.sweepAt; ++t) {
            clock.Set(5000 + t);
            for (uint64_t d : c.dataAt) {
                if (d == t) {
                    const auto frame = nettest::DataFrame(1);
                    // Data arrives through the receive path, which counts it as activity for the
                    // idle check.
                    std::memcpy(elem->GetRecvBuffer(), frame.data(), frame.size());
                    elem->ParseRecvData(static_cast<uint32_t>(frame.size()));
                }
            }
            // A sweep every 5 s before sweepAt must leave the connection alive. In each case the
            // gap before those sweeps stays under 15 s.
            if (t < c.sweepAt && t % 5 == 0) {
                table.SweepDeadConns();
                ASSERT_TRUE(table.GetConnectState(ConnKey{ip, 9})) << "second " << t;
            }
        }
        // The final sweep at sweepAt keeps 14 s of idleness and releases at 15 s, counted from
        // attaching or from the last data (64 − 50 = 14, 35 − 20 = 15).
        table.SweepDeadConns();
        EXPECT_EQ(table.GetConnectState(ConnKey{ip, 9}), c.alive);
    }
}
