"""The rules a Windows image of this project must keep, read with pefile,
and the stand-in library's export list (its .def files). Each check takes a
loaded image and returns its findings, empty when it passes; pecheck.py runs
them, pecheck_fixtures.py proves each against an image made to fail it."""
import os
import re

import pefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STANDIN = os.path.join(ROOT, "tools", "fasoo-standin")
SYSTEM_DLLS = re.compile(
    r"^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|msvcrt|ws2_32|version"
    r"|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$")
DIR_BASERELOC, DIR_LOAD_CONFIG, DIR_IAT = 5, 10, 12  # data directory entries
IMAGE_DLLCHARACTERISTICS_NO_SEH = 0x400
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
HARDENING_MARKS = [  # DllCharacteristics bits, and on which width each is required
    (0x0040, "DYNAMIC_BASE (ASLR)", (32, 64)),
    (0x0100, "NX_COMPAT (DEP)", (32, 64)),
    (0x0020, "HIGH_ENTROPY_VA (64-bit ASLR)", (64,)),
]


# --- the export list -------------------------------------------------------

def def_exports(path):
    """The names after EXPORTS in a module-definition file, in order."""
    names, inside = [], False
    with open(path, encoding="ascii") as f:
        for line in f:
            word = line.split(";")[0].strip()
            if not word:
                continue
            if word.upper() == "EXPORTS":
                inside = True
            elif inside:
                names.append(word.split()[0])
    return names


def variant_def(variant):
    """The .def a variant of the stand-in is linked with: its own when it has
    one (FasooPackagerADK_DLL.<variant>.def), else the library's."""
    own = os.path.join(STANDIN, "FasooPackagerADK_DLL.%s.def" % variant)
    return own if variant and os.path.isfile(own) else os.path.join(STANDIN, "FasooPackagerADK_DLL.def")


# --- one image -------------------------------------------------------------

def load(path):
    return pefile.PE(path, fast_load=False)


def check_format(pe):
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]:
        return ["not an i386 image (machine 0x%x)" % pe.FILE_HEADER.Machine]
    if pe.OPTIONAL_HEADER.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
        return ["optional header is not PE32"]
    return []


def imported_dlls(pe):
    return [e.dll.decode("ascii", "replace") for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]


def check_imports(pe):
    return ["imports %s" % dll for dll in imported_dlls(pe) if not SYSTEM_DLLS.match(dll.lower())]


def directory(pe, index):
    entries = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    return (entries[index].VirtualAddress, entries[index].Size) if index < len(entries) else (0, 0)


def slot(pe, rva):
    """The value a slot holds in the file; 0 where the loader zero-fills."""
    try:
        return pe.get_dword_at_rva(rva) or 0
    except pefile.PEFormatError:
        return 0


def check_import_slots(pe):
    """Every import slot is filled by the loader or points into the image.

    The loader fills the slots of the import table. A delay-load slot is
    filled only on the first call, through the stub it points to at start; a
    slot holding 0 (or any address outside the image) makes that first call
    jump nowhere. i686 dlltool -y of binutils 2.40 writes exactly such slots,
    and nothing else notices: the image loads and runs until the first call.
    """
    base, size = pe.OPTIONAL_HEADER.ImageBase, pe.OPTIONAL_HEADER.SizeOfImage
    in_image = lambda value: base <= value < base + size
    filled = set()
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        first = entry.struct.FirstThunk
        filled.update(first + 4 * i for i in range(len(entry.imports) + 1))
    named = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        dll = entry.dll.decode("ascii", "replace")
        for imp in entry.imports:
            func = imp.name.decode("ascii", "replace") if imp.name else "#%d" % imp.ordinal
            named.append((imp.address - base, "%s!%s" % (dll, func)))
    for sym_rva, name in symbol_slots(pe):
        named.append((sym_rva, name))
    bad = {}
    for rva, name in named:
        if rva not in filled and not in_image(slot(pe, rva)):
            bad[rva] = (name, slot(pe, rva))
    # A stripped image names no slots: a zero in the address table that no
    # import descriptor owns and that closes no array of valid slots is one.
    iat, iat_size = directory(pe, DIR_IAT)
    previous = None
    for rva in range(iat, iat + iat_size, 4) if iat else []:
        value = slot(pe, rva)
        if rva not in filled and rva not in bad and not in_image(value):
            if value or previous is None or not in_image(previous):
                bad[rva] = ("at RVA 0x%x" % rva, value)
        previous = value if rva not in filled else None
    return ["import slot %s holds 0x%x: outside the image, and the loader does not fill it" % bad[rva]
            for rva in sorted(bad)]


def symbol_slots(pe):
    """RVA and name of every __imp_ symbol of an unstripped image: the slots
    that code calls through, whatever table they sit in."""
    return [(rva, name) for rva, name in all_symbols(pe) if name.startswith(("__imp_", "_imp_"))]


def all_symbols(pe):
    """RVA and name of every symbol of an unstripped image that lies in a section."""
    table, count = pe.FILE_HEADER.PointerToSymbolTable, pe.FILE_HEADER.NumberOfSymbols
    data = pe.__data__
    if not table or table + 18 * count > len(data):
        return []
    strings, found, i = table + 18 * count, [], 0
    while i < count:
        at = table + 18 * i
        raw = bytes(data[at:at + 8])
        if raw[:4] == b"\0\0\0\0":
            start = strings + int.from_bytes(raw[4:8], "little")
            raw = bytes(data[start:data.find(b"\0", start)])
        section = int.from_bytes(data[at + 12:at + 14], "little", signed=True)
        if 0 < section <= len(pe.sections):
            value = int.from_bytes(data[at + 8:at + 12], "little")
            found.append((pe.sections[section - 1].VirtualAddress + value, raw.rstrip(b"\0").decode("ascii", "replace")))
        i += 1 + data[at + 17]
    return found


def check_handlers(pe):
    """Dvardek's fault containment and the stand-in's own handlers register
    handlers of their image on the thread's exception chain. The loader
    refuses every such handler in an image marked NO_SEH, and every one
    missing from a SafeSEH table when the load-configuration directory
    carries one."""
    if pe.OPTIONAL_HEADER.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NO_SEH:
        return ["marked NO_SEH: the fault guard's handler would be refused"]
    rva, size = directory(pe, DIR_LOAD_CONFIG)
    if not size:
        return []
    if pe.get_offset_from_rva(rva) is None:
        return ["load-configuration directory outside every section"]
    # IMAGE_LOAD_CONFIG_DIRECTORY32: Size at 0, SEHandlerTable at 0x40, SEHandlerCount at 0x44.
    if pe.get_dword_at_rva(rva) < 0x48:
        return []
    table, count = pe.get_dword_at_rva(rva + 0x40), pe.get_dword_at_rva(rva + 0x44)
    if table:
        return ["load-configuration directory with a SafeSEH table (%d handlers): "
                "the fault guard's handler would be refused" % count]
    return []


def check_hardening(pe):
    """ASLR and DEP: the loader places an image at a random base only when it
    is marked DYNAMIC_BASE and keeps its base relocations (an image without
    them loads at its fixed base, or not at all); NX_COMPAT keeps its data
    from running as code; a 64-bit image also needs HIGH_ENTROPY_VA to be
    placed anywhere in the 64-bit space."""
    width = 64 if pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else 32
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    problems = ["not marked %s" % name for bit, name, widths in HARDENING_MARKS if width in widths and not flags & bit]
    if pe.FILE_HEADER.Characteristics & IMAGE_FILE_RELOCS_STRIPPED or not directory(pe, DIR_BASERELOC)[1]:
        problems.append("base relocations stripped: the image cannot be moved")
    return problems


IMAGE_CHECKS = [
    ("PE32 i386", check_format),
    ("system imports only", check_imports),
    ("every import slot filled or in the image", check_import_slots),
    ("exception handlers acceptable", check_handlers),
    ("ASLR and DEP", check_hardening),
]


def check_image(path):
    try:
        pe = load(path)
    except (OSError, pefile.PEFormatError) as e:
        return ["not a PE image: %s" % e]
    problems = check_format(pe)
    if problems:
        return problems
    return [p for _, check in IMAGE_CHECKS[1:] for p in check(pe)]


def exported_names(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return []
    return [e.name.decode("ascii", "replace") if e.name else "#%d" % e.ordinal
            for e in pe.DIRECTORY_ENTRY_EXPORT.symbols]


def check_exports(pe, expected):
    """The owner resolves the stand-in's exports by their plain names: each
    must appear undecorated (no stdcall "Name@N"), and nothing else."""
    names = exported_names(pe)
    problems = ["export %s missing" % n for n in expected if n not in names]
    problems += ["decorated export %s" % n for n in names if "@" in n]
    problems += ["export %s not in the .def" % n for n in names if n not in expected and "@" not in n]
    return problems


def resources(pe, type_id):
    """The data of every resource of one type."""
    found = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != type_id:
            continue
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                found.append(pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size))
    return found


def check_manifest(pe):
    manifests = resources(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    if not manifests:
        return ["no manifest"]
    text = manifests[0].decode("utf-8", "replace")
    return ["manifest lacks %s" % word for word in ("asInvoker", "PerMonitorV2") if word not in text]


def check_version(pe, version):
    strings = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    if not strings:
        return ["no version resource"]
    return ["version resource %s is %r, not %s" % (key, strings.get(key), version)
            for key in ("FileVersion", "ProductVersion") if not (strings.get(key) or "").startswith(version)]


def check_gui(pe):
    gui = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
    return [] if pe.OPTIONAL_HEADER.Subsystem == gui else ["subsystem %d, not Windows GUI" % pe.OPTIONAL_HEADER.Subsystem]


def check_late_bound(pe):
    """USER32 and GDI32 are bound at run time so a one-shot run never loads
    them; a call that bypasses support/Norva.LateBound.h brings an import back."""
    return ["imports %s (call it through support/Norva.LateBound.h)" % dll
            for dll in imported_dlls(pe) if dll.lower() in ("user32.dll", "gdi32.dll")]


# --- findings ---------------------------------------------------------------

class Report:
    def __init__(self):
        self.failed = False

    def __call__(self, what, problems, ok_text):
        for p in problems:
            print("FAIL %s: %s" % (what, p))
        if problems:
            self.failed = True
        else:
            print("ok   %s: %s" % (what, ok_text))
