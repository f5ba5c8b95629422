// Memory for the numerical code's alloc function in the tests: every block
// freed with its holder.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct Memory {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    static void* alloc(size_t bytes, void* ctx)
    {
        Memory* m = static_cast<Memory*>(ctx);
        m->blocks.emplace_back(new unsigned char[bytes + 16]);
        return m->blocks.back().get();
    }
};
