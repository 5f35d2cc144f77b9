/*
 * Maps private anonymous pages for generated machine code, writable while filled and then switched
 * to read-execute. PendingCodeBlock owns one block until Take protects it and hands it on;
 * otherwise its destructor unmaps it.
 */
#include "formula/ExecutableMemory.h"

#include <sys/mman.h>

#include <limits>

#include "formula/FormulaError.h"

double NoCompiledCode(void*, const double*, std::int64_t) {
    return std::numeric_limits<double>::quiet_NaN();
}

void* MapCodeBlock(std::size_t size) {
    // A zero length is refused before mmap, which cannot map it.
    if (size == 0) throw EFormulaError(ecannotmapcode);
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw EFormulaError(ecannotmapcode);
    return block;
}

void ProtectCodeBlock(void* block, std::size_t size) {
    if (mprotect(block, size, PROT_READ | PROT_EXEC) != 0) throw EFormulaError(ecannotprotectcode);
}

bool ReleaseCodeBlock(void* block, std::size_t size) noexcept {
    return munmap(block, size) == 0;
}

PendingCodeBlock::PendingCodeBlock(std::int32_t size) {
    if (size <= 0) throw EFormulaError(ecannotmapcode);
    block_ = static_cast<std::uint8_t*>(MapCodeBlock(static_cast<std::size_t>(size)));
    size_ = size;
}

PendingCodeBlock::~PendingCodeBlock() {
    if (block_ != nullptr) ReleaseCodeBlock(block_, static_cast<std::size_t>(size_));
}

void* PendingCodeBlock::Take() {
    // If protection throws, block_ is still set, so the destructor unmaps the block.
    ProtectCodeBlock(block_, static_cast<std::size_t>(size_));
    void* block = block_;
    block_ = nullptr;
    return block;
}
