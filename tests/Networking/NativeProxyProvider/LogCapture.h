// Collects what the library writes to glog while it is alive.
#pragma once

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace OrbTest {

// A glog sink that registers itself, so a test only has to declare one before the calls it
// watches. Logging may come from several threads, hence the mutex around the records.
class LogCapture : public google::LogSink {
public:
    struct Record {
        google::LogSeverity severity;
        std::string message;
    };

    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }

    using google::LogSink::send;
    void send(google::LogSeverity severity, const char*, const char*, int,
              const google::LogMessageTime&, const char* message, size_t length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The message is given by pointer and length, so it is copied by length.
        records_.push_back({severity, std::string(message, length)});
    }

    // Returns a copy: a test that wants later records must call it again.
    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace OrbTest
