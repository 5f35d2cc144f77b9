#pragma once
#include <stdexcept>
#include <string>

// Every failure of the formula engine carries its English message as what().
class EFormulaError : public std::runtime_error {
public:
    explicit EFormulaError(const std::string& message) : std::runtime_error(message) {}
};
