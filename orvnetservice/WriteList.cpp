/*
 * Guards a FIFO of owned write nodes with one mutex. Add and the command helpers push a node and
 * wake the writer. Process sends queued nodes in order while the link flag is up, and Stop lets a
 * waiting pass return.
 */
#include "orvnetservice/WriteList.h"

#include <boost/thread/thread.hpp>

#include <utility>

WriteList::WriteList(MachineAddress address, boost::chrono::milliseconds waitTime,
                     boost::chrono::milliseconds linkDownPause)
    : m_address(std::move(address)), m_waitTime(waitTime), m_linkDownPause(linkDownPause) {}

WriteList::~WriteList() = default;

void WriteList::Push(std::unique_ptr<WriteNode> node) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    m_queue.push_back(std::move(node));
    m_cond.notify_all();
}

void WriteList::Process() {
    // Held for the whole pass, sends and the link-down pause included, so writers queue behind it.
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (m_queue.empty()) {
        // The predicate keeps a spurious wakeup waiting; after Stop it is true at once, so a pass
        // on an empty queue returns without waiting.
        m_cond.wait_for(lock, m_waitTime, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty()) return;
    }
    while (!m_queue.empty()) {
        if (!m_connected.load()) {
            boost::this_thread::sleep_for(m_linkDownPause);
            // Unsent nodes stay queued for the next pass.
            return;
        }
        m_queue.front()->Request(m_address);
        // A node is popped only after its Request returns, and popping destroys it.
        m_queue.pop_front();
    }
}

void WriteList::SetConnect(bool connected) { m_connected.store(connected); }

void WriteList::Stop() {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    m_stopping = true;
    m_cond.notify_all();
}

bool WriteList::MdiOpen(int32_t ch) {
    // The request node is queued before the open node, so the controller receives them in that
    // order.
    Add(new MdiRequestNode(ch));
    Add(new MdiOpenNode);
    return true;
}

bool WriteList::MdiClose() {
    Add(new MdiCloseNode);
    return true;
}

bool WriteList::MdiSetContent(const std::string& content) {
    // A text longer than the frame's area is refused whole rather than sent cut.
    if (content.empty() || content.size() > MdiSetContentNode::MDI_CONTENT_MAX) return false;
    Add(new MdiSetContentNode(content));
    return true;
}

int32_t WriteList::RandomRow(int32_t ch, int32_t line, int32_t flag, const std::string& mst, bool bNthLine) {
    Add(new ::RandomRow(ch, line, flag, mst, bNthLine));
    return 0;
}
