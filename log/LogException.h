#pragma once
// Failures of a log's set-up; LogInitialize catches them and reports their text.
#include <exception>
#include <string>

class CLogException : public std::exception {
public:
    explicit CLogException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Init called on a log that is already open.
class CLogReInitException : public CLogException {
public:
    using CLogException::CLogException;
};
