#!/usr/bin/env python3
"""Checks the properties of Quillmere.exe that players and Windows rely on, read back from the
file itself: a 32-bit GUI program of subsystem version 6.0 that imports only DLLs that Windows
ships, its manifest, its version record and its icon. Prints what it read; exits 1 on the first
property that is wrong.

Usage: check_exe.py Quillmere.exe VERSION
VERSION is the version the record must carry, in four parts (1.0.0.0): the project's version, as
the build passes it.
"""

import struct
import sys
from xml.etree import ElementTree

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "ws2_32.dll",
               "shell32.dll", "advapi32.dll", "msvcrt.dll", "ole32.dll", "comdlg32.dll",
               "wtsapi32.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

# Where Windows looks for the DPI settings and the supported systems; anything elsewhere in the
# manifest it ignores without a word.
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise SystemExit("not a PE file")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data,
                                                                              pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self.subsystem_version = struct.unpack_from("<HH", data, optional + 48)
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(16)]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            vsize, vaddr, rsize, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((vaddr, max(vsize, rsize), raw))

    def offset(self, rva):
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raw
        raise SystemExit("address 0x%x outside every section" % rva)

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def imports(self):
        rva, _ = self.directories[1]
        names, at = [], self.offset(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, at)
            if descriptor == (0, 0, 0, 0, 0):
                return names
            names.append(self.cstring(descriptor[3]))
            at += 20

    def resources(self):
        """{(type, name, language): bytes} of every resource with a numeric id."""
        base = self.offset(self.directories[2][0])
        found = {}

        def walk(at, path):
            named, numbered = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                key = path + (ident if not ident & 0x80000000 else "named",)
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), key)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(rva)
                    found[key] = self.data[start:start + size]

        walk(base, ())
        return found


def version_blocks(data, at=0):
    """(key, value bytes, children) of the version record's block at `at`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    cursor = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[cursor:cursor + size]
    cursor = (cursor + size + 3) & ~3
    children = []
    while cursor < end:
        child = version_blocks(data, cursor)
        children.append(child)
        cursor = (cursor + struct.unpack_from("<H", data, cursor)[0] + 3) & ~3
    return key, value, children


def expect(condition, what):
    print(("ok    " if condition else "WRONG ") + what)
    if not condition:
        sys.exit(1)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pe = Pe(open(sys.argv[1], "rb").read())
    version = sys.argv[2]
    major, minor, patch, tweak = (int(part) for part in version.split("."))
    expect(pe.machine == 0x14C and pe.magic == 0x10B, "32-bit x86 program (PE32)")
    expect(pe.subsystem == 2, "Windows GUI subsystem")
    # Below 6.0 Windows gives the windows the frame metrics of Windows XP.
    expect(pe.subsystem_version == (6, 0), "subsystem version %d.%d" % pe.subsystem_version)
    imports = pe.imports()
    expect(all(name.lower() in SYSTEM_DLLS for name in imports),
           "imports only system DLLs: " + ", ".join(imports))

    resources = pe.resources()
    manifests = [v for (t, n, _), v in resources.items() if t == RT_MANIFEST and n == 1]
    expect(len(manifests) == 1, "one manifest, id 1")
    manifest = manifests[0].decode("utf-8")
    expect('level="requireAdministrator"' in manifest and 'uiAccess="false"' in manifest,
           "requests administrator rights, uiAccess false")
    expect('name="Microsoft.Windows.Common-Controls"' in manifest and
           'version="6.0.0.0"' in manifest and 'processorArchitecture="x86"' in manifest and
           'publicKeyToken="6595b64144ccf1df"' in manifest,
           "depends on Common-Controls 6.0.0.0, x86")
    expect('version="5.2.0.0"' in manifest, "assembly version 5.2.0.0")
    root = ElementTree.fromstring(manifests[0])
    settings = ASM_V3 + "application/" + ASM_V3 + "windowsSettings/"
    awareness = [e.text.strip() for e in root.findall(settings + SETTINGS_2016 + "dpiAwareness")]
    expect(awareness == ["PerMonitorV2"], "DPI awareness PerMonitorV2: %s" % awareness)
    aware = [e.text.strip() for e in root.findall(settings + SETTINGS_2005 + "dpiAware")]
    expect(aware == ["true/pm"], "DPI-aware fallback for Windows 7 to 8.1, true/pm: %s" % aware)
    systems = [e.get("Id", "").lower() for e in
               root.findall(COMPATIBILITY + "compatibility/" + COMPATIBILITY + "application/" +
                            COMPATIBILITY + "supportedOS")]
    expect(sorted(systems) == sorted(SUPPORTED_OS),
           "supported systems: " + ", ".join(SUPPORTED_OS.get(s, s) for s in systems))

    groups = [v for (t, _, _), v in resources.items() if t == RT_GROUP_ICON]
    expect(len(groups) == 1, "one application icon")
    count = struct.unpack_from("<H", groups[0], 4)[0]
    sizes = sorted(groups[0][6 + 14 * i] for i in range(count))
    expect(sizes == [16, 32, 48], "icon sizes 16, 32, 48: %s" % sizes)

    records = [v for (t, _, _), v in resources.items() if t == RT_VERSION]
    expect(len(records) == 1, "one version record")
    key, fixed, children = version_blocks(records[0])
    _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
    numbers = (major << 16 | minor, patch << 16 | tweak)
    def parts(ms, ls):
        return "%d,%d,%d,%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    expect(key == "VS_VERSION_INFO" and (file_ms, file_ls) == numbers and
           (product_ms, product_ls) == numbers,
           "file and product version %s: %s and %s" % (
               version.replace(".", ","), parts(file_ms, file_ls),
               parts(product_ms, product_ls)))
    blocks = {k: c for k, _, c in children}
    tables = {k: c for k, _, c in blocks.get("StringFileInfo", [])}
    expect(list(tables) == ["080404B0"], "string table 080404B0 (Chinese PRC, Unicode)")
    strings = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _ in tables["080404B0"]}
    for name, wanted in (("ProductName", "Quillmere"), ("FileDescription", "Quillmere"),
                         ("Comments", "Quillmere"), ("FileVersion", version),
                         ("ProductVersion", version)):
        expect(strings.get(name) == wanted, "%s = %s" % (name, strings.get(name)))
    translations = {k: v for k, v, _ in blocks.get("VarFileInfo", [])}
    expect(translations.get("Translation") == struct.pack("<HH", 0x0804, 1200),
           "translation 0x0804, 1200")


if __name__ == "__main__":
    main()
