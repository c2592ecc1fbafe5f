// The extended-memory stand-in.
#include "platform/xms.h"

#include <cstring>
#include <vector>

namespace {

// Emulates extended memory with one vector, where an empty vector means that no block is
// allocated. xms_allocate fills it and hands out the one fixed handle, xms_move copies between it
// and ordinary memory, and xms_free empties it so that the next allocation can succeed. The
// present flag and the free size are shared state that the two setters change.
bool present = true;
unsigned free_kb = 16 * 1024;
std::vector<unsigned char> block;  // the one allocated block (empty when none)
const uint16_t HANDLE = 1;

}  // namespace

void xms_set_present(bool p) { present = p; }
void xms_set_free_kb(unsigned kb) { free_kb = kb; }

int xms_installation_check() { return present ? 0x80 : 0; }

unsigned xms_query_free_kb() { return present ? (block.empty() ? free_kb : 0) : 0; }

bool xms_allocate(unsigned kb, uint16_t* handle, int* error) {
    if (!present) {
        *error = XMS_ERR_NOT_IMPLEMENTED;
        return false;
    }
    if (!block.empty()) {
        *error = XMS_ERR_OUT_OF_HANDLES;
        return false;
    }
    if (kb > free_kb) {
        *error = XMS_ERR_OUT_OF_MEMORY;
        return false;
    }
    block.assign(size_t(kb) * 1024, 0);
    *handle = HANDLE;
    return true;
}

bool xms_move(uint32_t length, uint16_t src_handle, uintptr_t src_offset, uint16_t dst_handle, uintptr_t dst_offset,
              int* error) {
    auto locate = [&](uint16_t h, uintptr_t off, unsigned char** p) {
        if (h == 0) {
            *p = reinterpret_cast<unsigned char*>(off);
            return true;
        }
        if (h != HANDLE || block.empty()) {
            *error = XMS_ERR_INVALID_HANDLE;
            return false;
        }
        // The offset is tested first so that the subtraction cannot wrap. In a block of 524288
        // bytes, offset 524000 leaves room for 288.
        if (off > block.size() || length > block.size() - off) {
            *error = XMS_ERR_INVALID_LENGTH;
            return false;
        }
        *p = block.data() + off;
        return true;
    };
    unsigned char *src, *dst;
    if (!locate(src_handle, src_offset, &src) || !locate(dst_handle, dst_offset, &dst)) return false;
    // Both ends may lie in the one block and overlap, which memmove allows.
    std::memmove(dst, src, length);
    return true;
}

void xms_free(uint16_t handle) {
    if (handle == HANDLE) {
        block.clear();
        block.shrink_to_fit();
    }
}
