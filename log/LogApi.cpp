#include "log/LogApi.h"

#include "log/LogApp.h"
#include "log/LogException.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>

namespace {

constexpr size_t kMaxLogs = 6;

// Opening and closing take turns; a write holds the set's lock, so a log is never deleted under it.
// A plain mutex, not a shared one: a close must not starve behind busy writers, and the writes to
// one log are serialised by its own lock anyway.
struct Registry {
    std::mutex startStop;
    std::mutex lock;
    std::set<CLogApp*> logs;
};

// Never destroyed: threads may still log while the process exits.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<CLogApp*> g_libraryLog{nullptr};

}  // namespace

bool LogInitialize(CLogApp** log, const char* path, uint16_t usMaxFileSize, uint8_t ucMaxFileCount) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> serial(registry.startStop);
    std::unique_ptr<CLogApp> app;
    try {
        {
            std::lock_guard<std::mutex> lock(registry.lock);
            if (registry.logs.size() >= kMaxLogs)
                throw CLogException("too many log init!");
            for (CLogApp* open : registry.logs) {
                if (path != nullptr && open->Path() == path)
                    throw CLogException("already have same log path!");
            }
        }
        app.reset(new CLogApp);
        app->Init(path, usMaxFileSize, ucMaxFileCount);
        {
            std::lock_guard<std::mutex> lock(registry.lock);
            registry.logs.insert(app.get());
        }
        *log = app.release();
        return true;
    } catch (const std::exception& e) {
        // Registration is the last step that can throw, so a failed log was never registered.
        if (app)
            app->Uninit();
        app.reset();
        std::cerr << "Log Initialize failed, reason: " << e.what();
        return false;
    }
}

void LogUninitialize(CLogApp* log) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> serial(registry.startStop);
    {
        std::lock_guard<std::mutex> lock(registry.lock);
        if (registry.logs.erase(log) == 0)
            return;
    }
    log->Uninit();
    delete log;
}

bool LogSetLevel(CLogApp* log, uint8_t level) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    if (registry.logs.count(log) == 0)
        return false;
    return log->SetLevel(level);
}

void LogWrite(CLogApp* log, uint8_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    if (registry.logs.count(log) != 0)
        log->Write(level, text);
}

CLogApp* GetLibraryLog() {
    return g_libraryLog.load(std::memory_order_acquire);
}

void SetLibraryLog(CLogApp* log) {
    g_libraryLog.store(log, std::memory_order_release);
}
