/*
 * Gives each dialog test a view, services and an environment it can inspect after every call.
 * FakeView stores each text, message, check-box state and end result in public fields. Its
 * RunModal only runs OnInitDialog and returns whatever EndDialog last set. FakeServices appends
 * most calls it gets to calls, in order, and answers from public fields the test sets beforehand.
 * Tasks posted from any thread wait under a mutex until the test thread drains them with
 * RunPosted. PrivateEnvironment points HOME and the XDG variables at its own temporary folder for
 * as long as it lives.
 */
#pragma once
// The dialog under test: a view that records what the dialog shows, services that record what
// it asks and answer as the test sets them, and a private home, configuration and runtime
// folder for each test (the autostart entry and the single-instance lock live there).
#include "zelkor/DialogServices.h"
#include "zelkor/DialogView.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Each override records into the public fields below instead of drawing anything, so a test reads
// them after calling into the dialog.
class FakeView : public DialogView {
public:
    void AppendLogText(const std::string& text) override { logTexts.push_back(text); }
    bool IsAutoStartChecked() const override { return checked; }
    void SetAutoStartChecked(bool value) override { checked = value; }
    void DisableCloseBox() override { closeBoxDisabled = true; }
    void MessageBox(const std::string& text, const std::string& caption) override {
        messages.emplace_back(text, caption);
    }
    // No event loop runs: the dialog gets its start-up call and the result is endResult as it
    // stands then, so an EndDialog made during OnInitDialog decides it.
    int RunModal(DialogEvents& dialog) override {
        dialog.OnInitDialog();
        return endResult;
    }
    // endCount lets a test tell an OK or cancel that was ignored (still 0) from one that ended the
    // dialog; endResult keeps only the last result.
    void EndDialog(int result) override {
        endResult = result;
        ++endCount;
    }
    // Can be called from the serving thread; the task is only queued here, and notify_all wakes a
    // RunPosted waiting on the test thread.
    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_posted.notify_all();
    }

    // Runs the tasks posted so far, after waiting up to timeoutMs for the first; false when
    // none came.
    bool RunPosted(int timeoutMs) {
        // Tasks are moved out under the lock and run after it is released, so a task that posts
        // again neither deadlocks nor runs in this call; it waits for the next RunPosted.
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate returns at once when tasks were posted before the wait began and
            // guards against spurious wakeups; with timeoutMs 0 it only checks.
            if (!m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_tasks.empty(); }))
                return false;
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
        return true;
    }

    std::vector<std::string> logTexts;
    // The check box state, which both the dialog and the test set directly.
    bool checked = false;
    bool closeBoxDisabled = false;
    std::vector<std::pair<std::string, std::string>> messages;
    int endResult = 0;
    int endCount = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

// Every method but ProcessorCount and ExecutablePath appends its name, with arguments where it has
// any, to calls, so tests compare the exact order of service calls.
class FakeServices : public DialogServices {
public:
    void InstallCrashHandlers() override { calls.push_back("InstallCrashHandlers"); }
    void GetConfig(std::string& outIp, uint16_t& outPort, uint32_t& outMask, std::string& message) override {
        calls.push_back("GetConfig");
        outIp = ip;
        outPort = port;
        outMask = mask;
        message = configMessage;
    }
    int StartNetwork(const std::string& startIp, uint16_t startPort) override {
        calls.push_back("StartNetwork(" + startIp + ":" + std::to_string(startPort) + ")");
        return initResult;
    }
    // onStopNetwork runs after the call is recorded, letting a test capture other state at the
    // moment the dialog stops the network.
    void StopNetwork() override {
        calls.push_back("StopNetwork");
        if (onStopNetwork)
            onStopNetwork();
    }
    unsigned ProcessorCount() override { return processors; }
    bool SetAffinity(uint32_t affinity) override {
        calls.push_back("SetAffinity(" + std::to_string(affinity) + ")");
        return true;
    }
    std::string ExecutablePath() override { return exePath; }
    // Only records the code, so the dialog's code after this call still runs in tests.
    void ExitProcess(int code) override { calls.push_back("ExitProcess(" + std::to_string(code) + ")"); }

    std::string ip = "127.0.0.1";
    uint16_t port = 10001;
    // Mask 1 with 8 processors stays below 2^8, so the mask warning is off by default.
    uint32_t mask = 1;
    std::string configMessage = "读取配置文件ServerConfig.xml成功。\r\n";
    int initResult = 0;
    unsigned processors = 8;
    // The space in this path lets tests check that the autostart entry quotes it.
    std::string exePath = "/opt/zelkor gateway/bin/zelkor";
    std::function<void()> onStopNetwork;
    std::vector<std::string> calls;
};

// HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR in a temporary folder for the life of the object.
class PrivateEnvironment {
public:
    PrivateEnvironment() {
        // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created.
        char pattern[] = "/tmp/zelkor-dialog-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
        configHome = root + "/config";
        runtimeDir = root + "/runtime";
        Run("mkdir -p '" + root + "/home' '" + configHome + "' '" + runtimeDir + "'");
        // Overwrite 1 replaces any existing value for the whole process.
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
    // Removes the whole tree, including any autostart entry the test left.
    ~PrivateEnvironment() { Run("rm -rf '" + root + "'"); }
    // Copying is deleted so only one object removes the folder.
    PrivateEnvironment(const PrivateEnvironment&) = delete;
    PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;

    // Nothing here creates this folder; tests make it, or a file in its place, to set up each
    // case.
    std::string AutostartFolder() const { return configHome + "/autostart"; }
    std::string EntryPath() const { return AutostartFolder() + "/Zelkor.desktop"; }

    // Runs through the shell and throws on any non-zero status, so a failed setup stops the test
    // instead of leaving a wrong state behind.
    static void Run(const std::string& command) {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }

    std::string root;
    std::string configHome;
    std::string runtimeDir;
};
