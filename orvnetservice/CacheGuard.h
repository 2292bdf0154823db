#pragma once
// Cache sections that catch standard exceptions: the text goes to standard output and the caller
// answers 1012 (readers and writers) or drops the answer (answer handlers).
#include "orvnetservice/ResultCodes.h"

#include <exception>
#include <iostream>

template <typename Section>
int32_t GuardedAccess(Section&& section) {
    try {
        return section();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return ORV_ERR_EXCEPTION;
    }
}
