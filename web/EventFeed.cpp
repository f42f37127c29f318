/*
 * One mutex guards the clients, the kept history and the last id. Publish gives each entry an id,
 * appends it to the history and to every client queue that is not cut off, then wakes all waiters.
 * Wait drains one client's queue. After and Newer read the history instead. Close makes both kinds
 * of waiter return at once.
 */
#include "web/EventFeed.h"

#include <algorithm>

namespace web {

EventFeed::EventFeed(size_t maxClients, size_t queueLimit, size_t historyLimit)
    : maxClients_(maxClients), queueLimit_(queueLimit), historyLimit_(historyLimit) {}

std::shared_ptr<EventFeed::Client> EventFeed::Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller holds the returned client and must call Leave with it to free its place.
    if (closed_ || clients_.size() >= maxClients_) return nullptr;
    clients_.push_back(std::make_shared<Client>());
    return clients_.back();
}

void EventFeed::Leave(const std::shared_ptr<Client>& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void EventFeed::Publish(const std::string& data, int64_t nowMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With lastId_ 1000, nowMs 1000 gives 1001 and nowMs 1500 gives 1500.
        lastId_ = std::max(nowMs, lastId_ + 1);
        const Entry entry{lastId_, data};
        history_.push_back(entry);
        // Past historyLimit_, the oldest entry is dropped.
        if (history_.size() > historyLimit_) history_.pop_front();
        for (const auto& client : clients_) {
            if (client->cutOff) continue;
            // A full queue is cleared and marked cut off. That client gets nothing more, and its
            // Wait returns End.
            if (client->queue.size() >= queueLimit_) {
                client->cutOff = true;
                client->queue.clear();
            } else {
                client->queue.push_back(entry);
            }
        }
        // wake_ runs under mutex_, so it must not call back into the feed.
        if (wake_) wake_();
    }
    changed_.notify_all();
}

void EventFeed::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        wake_ = nullptr;
    }
    changed_.notify_all();
}

void EventFeed::SetWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) wake_ = std::move(wake);
}

bool EventFeed::Newer(int64_t after) {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ || lastId_ > after;
}

EventFeed::Next EventFeed::Wait(Client& client, Entry& entry, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool woken = changed_.wait_for(
        lock, timeout, [&] { return closed_ || client.cutOff || !client.queue.empty(); });
    // Closure and cut-off are checked first, so any entries still queued are dropped once either
    // happens.
    if (closed_ || client.cutOff) return Next::End;
    if (!woken) return Next::Idle;
    entry = std::move(client.queue.front());
    client.queue.pop_front();
    return Next::Message;
}

std::vector<EventFeed::Entry> EventFeed::After(int64_t after, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || lastId_ > after; });
    if (closed_) return {};
    return NewerLocked(after);
}

std::vector<EventFeed::Entry> EventFeed::NewerLocked(int64_t after) const {
    // Ids only increase, so upper_bound finds the first id above after. With ids 5, 7 and 9 and
    // after set to 7, the result is [9]. An after older than every kept entry returns all of them.
    auto first = std::upper_bound(history_.begin(), history_.end(), after,
                                  [](int64_t id, const Entry& entry) { return id < entry.id; });
    return std::vector<Entry>(first, history_.end());
}

}  // namespace web
