#pragma once

// A dialog's initialisation data: the list items that the template cannot
// hold, kept as a resource of type 240 with the template's id. Records of
// control id (16 bits), message (16 bits), byte length including the
// terminating zero (32 bits) and the text; a zero control id ends the data.
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

constexpr WORD kDialogInitResourceType = 240;
// The add-item requests of the data; the dialog sends Win32's CB_ADDSTRING
// and LB_ADDSTRING for them.
constexpr WORD kDialogInitAddComboItem = 0x0403;
constexpr WORD kDialogInitAddListItem = 0x0401;

struct DialogInitRecord {
    WORD controlId;
    WORD message;  // kDialogInitAddComboItem for the lists of our templates
    std::string text;
};

// Parses the data; stops at the end marker or at the first record that does
// not fit in size bytes.
std::vector<DialogInitRecord> ParseDialogInit(const uint8_t* data, size_t size);

// The records of the type-240 resource with the given id in module, or none.
std::vector<DialogInitRecord> LoadDialogInit(HINSTANCE module, UINT id);
