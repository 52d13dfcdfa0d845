// A scripted stand-in for the system proxy query that counts what it hands
// out and what comes back, and notices overlapping use of the query record.
#pragma once

#include <Networking/NativeProxyProvider/ProxyLookup.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace OrbTest {

using Velgar::Networking::detail::ProxyChar;
using Velgar::Networking::detail::ProxyQuery;
using Velgar::Networking::detail::ProxyQueryRecord;

class ScriptedProxyQuery {
public:
    struct Script {
        bool succeed = true;
        // Thrown from the query when set.
        std::optional<std::string> failure;
        bool autoDetect = false;
        std::optional<std::u16string> autoConfigUrl;
        std::optional<std::u16string> proxy;
        std::optional<std::u16string> proxyBypass;
        bool directOtherwise = false;
        std::map<std::string, std::pair<std::string, std::string>> credentials;
    };

    explicit ScriptedProxyQuery(Script script) : state_(std::make_shared<State>()) {
        state_->script = std::move(script);
    }

    // The query shares the counters with this object, so it may outlive the
    // lookup that uses it and be read afterwards. Automatic configuration and
    // the bypass matcher are left empty for a test to fill in.
    ProxyQuery query() const {
        std::shared_ptr<State> state = state_;
        ProxyQuery query;
        query.query = [state](ProxyQueryRecord& record) { return state->query(record); };
        query.release = [state](ProxyChar* text) { state->release(text); };
        return query;
    }

    void setScript(Script script) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->script = std::move(script);
    }

    int queries() const { return state_->queries; }
    int released() const { return state_->released; }
    std::size_t outstanding() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->live.size();
    }
    // Which strings came back, in order: 'a' script address, 'p' proxy list,
    // 'b' bypass list.
    std::string releaseOrder() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->order;
    }
    bool overlapped() const { return state_->overlapped; }

private:
    struct State {
        std::mutex mutex;
        Script script;
        std::set<ProxyChar*> live;
        std::vector<std::pair<ProxyChar*, char>> kinds;
        std::string order;
        std::atomic<int> queries{0};
        std::atomic<int> released{0};
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};

        ProxyChar* allocate(const std::optional<std::u16string>& text, char kind) {
            if (!text) {
                return nullptr;
            }
            auto* copy = new ProxyChar[text->size() + 1];
            std::copy(text->begin(), text->end(), copy);
            copy[text->size()] = 0;
            live.insert(copy);
            kinds.emplace_back(copy, kind);
            return copy;
        }

        // Both operations touch the record; they must never run at once.
        struct Visit {
            explicit Visit(State& state) : state(state) {
                if (state.inside.fetch_add(1) != 0) {
                    state.overlapped = true;
                }
                std::this_thread::yield();
            }
            ~Visit() { state.inside.fetch_sub(1); }
            State& state;
        };

        bool query(ProxyQueryRecord& record) {
            const Visit visit(*this);
            ++queries;
            std::lock_guard<std::mutex> lock(mutex);
            if (record.autoConfigUrl || record.proxy || record.proxyBypass) {
                ADD_FAILURE() << "queried into a record that still holds strings";
            }
            if (script.failure) {
                throw std::runtime_error(*script.failure);
            }
            if (!script.succeed) {
                return false;
            }
            record.autoDetect = script.autoDetect;
            record.autoConfigUrl = allocate(script.autoConfigUrl, 'a');
            record.proxy = allocate(script.proxy, 'p');
            record.proxyBypass = allocate(script.proxyBypass, 'b');
            record.directOtherwise = script.directOtherwise;
            record.credentials = script.credentials;
            return true;
        }

        void release(ProxyChar* text) {
            const Visit visit(*this);
            std::lock_guard<std::mutex> lock(mutex);
            if (live.erase(text) == 0) {
                ADD_FAILURE() << "released a string that is not outstanding";
                return;
            }
            const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                           [text](const auto& k) { return k.first == text; });
            order += kind->second;
            kinds.erase(kind);
            ++released;
            delete[] text;
        }
    };

    std::shared_ptr<State> state_;
};

}  // namespace OrbTest
