"""Windows programs and DLLs as files: the DLLs they import (objdump -p)
and their version block, read from the resource section."""

import re
import struct
import subprocess

# DLLs that every Windows has; a shipped file may import nothing else.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll", "ucrtbase.dll",
    "comctl32.dll", "comdlg32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "ws2_32.dll",
    "setupapi.dll", "shlwapi.dll", "version.dll", "cfgmgr32.dll", "bcrypt.dll", "httpapi.dll",
    "secur32.dll", "crypt32.dll",
}

RT_VERSION = 16


def imports(path):
    """Names of the DLLs the file imports, lower case."""
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(path)], check=True,
                         capture_output=True, text=True).stdout
    return [name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)", out, re.M)]


def _version_block(data):
    """The raw VS_VERSIONINFO of a PE file, or None."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size

    def offset_of(rva):
        for i in range(sections):
            header = table + 40 * i
            size, address, _, raw = struct.unpack_from("<IIII", data, header + 8)
            if address <= rva < address + max(size, 1):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} in no section")

    base = offset_of(resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, directory + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", data, directory + 16 + 8 * i)

    def first_leaf(directory):
        while True:
            _, target = next(entries(directory))
            if not target & 0x80000000:
                return base + target
            directory = base + (target & 0x7FFFFFFF)

    for name, target in entries(base):
        if name == RT_VERSION:
            leaf = first_leaf(base + (target & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, leaf)
            start = offset_of(rva)
            return data[start:start + size]
    return None


def version(path):
    """(file version as "a.b.c.d", {string key: value}) of the file's version
    block; None when it has none."""
    block = _version_block(path.read_bytes())
    if block is None:
        return None
    fixed = block.find(struct.pack("<I", 0xFEEF04BD))
    ms, ls = struct.unpack_from("<II", block, fixed + 8)
    numbers = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    text = block.decode("utf-16-le", errors="replace")
    strings = {}
    for key in ("FileDescription", "FileVersion", "InternalName", "OriginalFilename",
                "ProductName", "ProductVersion"):
        match = re.search(key + r"\0+([^\0]*)\0", text)
        if match:
            strings[key] = match.group(1)
    return numbers, strings
