// Extended memory for the DOS build's swapper.
//
// Linux has no XMS driver.  This stand-in keeps the driver's operations and
// their rules over memory of our own: one 512 KB block at a time, moves that
// must stay inside the block, and the driver's error codes.
#pragma once

#include <cstdint>

enum { XMS_BLOCK_KB = 512 };
enum {
    XMS_ERR_NOT_IMPLEMENTED = 0x80,
    XMS_ERR_OUT_OF_MEMORY = 0xA0,
    XMS_ERR_OUT_OF_HANDLES = 0xA1,
    XMS_ERR_INVALID_HANDLE = 0xA2,
    XMS_ERR_INVALID_LENGTH = 0xA7,
};

// Installation check: 0x80 when the driver is there.
int xms_installation_check();
// Free extended memory in KB (0 on failure).
unsigned xms_query_free_kb();
// Allocates a block of `kb` KB; false with the error code on failure.
bool xms_allocate(unsigned kb, uint16_t* handle, int* error);
// Moves `length` bytes.  A handle of 0 means the offset is an address in
// ordinary memory.
bool xms_move(uint32_t length, uint16_t src_handle, uintptr_t src_offset, uint16_t dst_handle, uintptr_t dst_offset,
              int* error);
void xms_free(uint16_t handle);

// Test hooks: take the driver away, or give it less memory.
void xms_set_present(bool present);
void xms_set_free_kb(unsigned kb);
