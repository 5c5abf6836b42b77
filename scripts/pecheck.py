#!/usr/bin/python3
"""Static checks of the shipped 32-bit images, built on pefile.

    pecheck.py images DIR...        every .exe and .dll in each DIR: PE32 i386,
                                    system imports only, import slots, exception
                                    handlers acceptable to the loader, ASLR and DEP
    pecheck.py hardening IMAGE...   each image (either width) marked for ASLR
                                    (high-entropy on 64-bit, relocations kept) and DEP
    pecheck.py exports BIN          the stand-in library and its variants export
                                    exactly the names of their .def, undecorated
    pecheck.py binding              the names the binding and the stand-in's test
                                    kit resolve are those of the .def
    pecheck.py package ZIP          the release package: files, samples, images,
                                    subsystem, manifest, version, exports
    pecheck.py selftest             every image check fails on a fixture image
                                    made for it by this toolchain

Each command prints one line per finding ("ok   ..." or "FAIL ...") and exits
1 when any check failed. The export list is the stand-in's .def, nowhere else.
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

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


# --- commands --------------------------------------------------------------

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


def cmd_images(dirs):
    report = Report()
    for d in dirs:
        files = sorted(f for f in os.listdir(d) if f.lower().endswith((".exe", ".dll")))
        if not files:
            report(d, ["nothing to check"], "")
        for f in files:
            report(f, check_image(os.path.join(d, f)), ", ".join(name for name, _ in IMAGE_CHECKS))
    return report.failed


def cmd_hardening(paths):
    """Images of either width: the 64-bit twin is checked too."""
    report = Report()
    for path in paths:
        try:
            problems = check_hardening(load(path))
        except (OSError, pefile.PEFormatError) as e:
            problems = ["not a PE image: %s" % e]
        report(os.path.basename(path), problems, "ASLR and DEP")
    return report.failed


def standin_images(bin_dir):
    """The stand-in library and each variant, with the .def each is linked with."""
    found = [(os.path.join(bin_dir, "FasooPackagerADK_DLL.dll"), variant_def(""))]
    variants = os.path.join(bin_dir, "standin-variants")
    for v in sorted(os.listdir(variants)) if os.path.isdir(variants) else []:
        lib = os.path.join(variants, v, "FasooPackagerADK_DLL.dll")
        if os.path.isfile(lib):
            found.append((lib, variant_def(v)))
    return found


def cmd_exports(bin_dir):
    report = Report()
    images = standin_images(bin_dir)
    if len(images) < 2:
        report(bin_dir, ["no stand-in variants"], "")
    full = def_exports(variant_def(""))
    for lib, def_file in images:
        expected = def_exports(def_file)
        problems = ["%s names %s, which the library's .def lacks" % (os.path.basename(def_file), n)
                    for n in expected if n not in full]
        problems += ["not a PE image"] if not os.path.isfile(lib) else check_exports(load(lib), expected)
        report(os.path.relpath(lib, bin_dir), problems,
               "the %d undecorated exports of %s" % (len(expected), os.path.basename(def_file)))
    return report.failed


BINDING_SOURCES = {
    "binding": (os.path.join("drm", "Norva.Fasoo.Global.cpp"), r'ResolveExport<\w+>\(\s*\w+,\s*"(\w+)"'),
    "stand-in test kit": (os.path.join("tests", "kit", "Standin.cpp"), r'Resolve\(\s*\w+,\s*"(\w+)"'),
}


def cmd_binding():
    report = Report()
    expected = def_exports(variant_def(""))
    for what, (path, pattern) in BINDING_SOURCES.items():
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            names = re.findall(pattern, f.read())
        problems = ["resolves %s, which the .def lacks" % n for n in names if n not in expected]
        problems += ["does not resolve %s of the .def" % n for n in expected if n not in names]
        report("%s (%s)" % (what, path), problems, "resolves the %d names of the .def" % len(expected))
    return report.failed


PACKAGE_FILES = ["Dvardek.exe", "dvardek-owner.exe", "README.md", "INTEGRATION.md",
                 "test-kit/FasooPackagerADK_DLL.dll", "test-kit/fsdpack.exe", "test-kit/README.md",
                 "sample/#fsd.dat.oneshot.sample", "sample/#fsd.dat.resident.sample",
                 "sample/oneshot-owner.c", "sample/resident-owner.c", "sample/OneShotOwner.cs",
                 "sample/ResidentOwner.cs", "sample/ResidentOwner.dpr", "sample/OneShotOwner.dpr",
                 "clients/c/dvardek_client.h", "clients/c/dvardek_client.c", "clients/csharp/DvardekClient.cs",
                 "clients/delphi/DvardekClient.pas"]
SAMPLE_KEYS = ["Trace", "TracePath", "FsDir", "Type", "OwnerX", "EncPath", "DecPath"]


def cmd_package(zip_path):
    report = Report()
    name = os.path.basename(zip_path)[:-len(".zip")]
    version = re.sub(r"^Dvardek-(.*)-win32$", r"\1", name)
    with tempfile.TemporaryDirectory() as tmp:
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(tmp)
        tops = os.listdir(tmp)
        if tops != [name]:
            report(name, ["expected one top folder %s, found %s" % (name, tops)], "")
            return True
        root = os.path.join(tmp, name)
        for f in PACKAGE_FILES:
            p = os.path.join(root, f)
            report(f, [] if os.path.isfile(p) and os.path.getsize(p) else ["missing or empty"], "present")
        # The stand-in must never sit where Dvardek looks for its library.
        for f in ("FasooPackagerADK_DLL.dll", "conf/FasooPackagerADK_DLL.dll"):
            report(f, ["the stand-in lies in Dvardek's library search path"] if os.path.exists(
                os.path.join(root, f)) else [], "absent")
        samples = os.path.join(root, "sample")
        for f in sorted(x for x in os.listdir(samples) if x.endswith(".sample")) if os.path.isdir(samples) else []:
            with open(os.path.join(samples, f), "rb") as s:
                data = s.read()
            text = data.decode("utf-8", "replace")
            problems = ["lacks %s" % k for k in SAMPLE_KEYS if not re.search(r'"%s"\s*:' % k, text)]
            problems += ["byte-order mark"] if data.startswith(b"\xef\xbb\xbf") else []
            report(f, problems, "every key, no byte-order mark")
        for d in (root, os.path.join(root, "test-kit")):
            for f in sorted(x for x in os.listdir(d) if x.lower().endswith((".exe", ".dll"))):
                report(os.path.relpath(os.path.join(d, f), root), check_image(os.path.join(d, f)),
                       ", ".join(n for n, _ in IMAGE_CHECKS))
        exe = load(os.path.join(root, "Dvardek.exe"))
        report("Dvardek.exe", check_gui(exe), "subsystem Windows GUI")
        report("Dvardek.exe", check_late_bound(exe), "USER32 and GDI32 not imported")
        report("Dvardek.exe", check_manifest(exe), "manifest holds asInvoker and PerMonitorV2")
        report("Dvardek.exe", check_version(exe, version), "version resource names %s" % version)
        expected = def_exports(variant_def(""))
        report("test-kit/FasooPackagerADK_DLL.dll",
               check_exports(load(os.path.join(root, "test-kit", "FasooPackagerADK_DLL.dll")), expected),
               "the %d undecorated exports of the .def" % len(expected))
    print("check-package: %s %s" % (os.path.basename(zip_path), "FAILED" if report.failed else "passes"))
    return report.failed


# --- the checks on their fixtures -------------------------------------------

def build_fixtures(tmp):
    """Images this toolchain makes, each with the one fault a check exists for."""
    gcc, dlltool = "i686-w64-mingw32-gcc", "i686-w64-mingw32-dlltool"
    run = lambda *args: subprocess.run(args, check=True, cwd=tmp)
    write = lambda name, text: open(os.path.join(tmp, name), "w").write(text)
    write("plain.c", "int main(void) { return 0; }\n")
    run(gcc, "-O2", "-o", "plain.exe", "plain.c")
    run("x86_64-w64-mingw32-gcc", "-O2", "-o", "wide.exe", "plain.c")
    # A USER32 call through an import library made by this toolchain's dlltool -y.
    write("user32.def", "LIBRARY USER32.dll\nEXPORTS\nMessageBeep@4\n")
    write("beep.c", "#include <windows.h>\nint main(void) { return MessageBeep(0) ? 0 : 1; }\n")
    run(dlltool, "-k", "-d", "user32.def", "-y", "libuser32_delay.a")
    run(gcc, "-O2", "-o", "delay.exe", "beep.c", "libuser32_delay.a", "-ldelayimp")
    run(gcc, "-O2", "-o", "beep.exe", "beep.c", "-luser32")
    write("foreign.def", "LIBRARY foreign.dll\nEXPORTS\nMessageBeep@4\n")
    run(dlltool, "-k", "-d", "foreign.def", "-l", "libforeign.a")
    run(gcc, "-O2", "-o", "foreign.exe", "beep.c", "libforeign.a")
    run(gcc, "-O2", "-Wl,--no-seh", "-o", "noseh.exe", "plain.c")
    # Each mark taken away in turn; the relocations go with DYNAMIC_BASE, so
    # the mark is set back by hand on an image that has none.
    run(gcc, "-O2", "-Wl,--disable-dynamicbase", "-o", "noaslr.exe", "plain.c")
    run(gcc, "-O2", "-Wl,--disable-nxcompat", "-o", "nodep.exe", "plain.c")
    run("x86_64-w64-mingw32-gcc", "-O2", "-Wl,--disable-high-entropy-va", "-o", "lowentropy.exe", "plain.c")
    run(gcc, "-O2", "-Wl,--disable-reloc-section", "-o", "norelocs.exe", "plain.c")
    pe = load(os.path.join(tmp, "norelocs.exe"))
    pe.OPTIONAL_HEADER.DllCharacteristics |= 0x0040
    data = pe.write()
    pe.close()
    open(os.path.join(tmp, "norelocs.exe"), "wb").write(data)
    # ld writes no SafeSEH table by itself: the directory entry is set by hand.
    write("safeseh.c", "#include <windows.h>\nstatic DWORD handlers[1] = {0x1000};\n"
          "const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {.Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32),\n"
          "  .SEHandlerTable = (DWORD)(ULONG_PTR)handlers, .SEHandlerCount = 1};\nint main(void) { return 0; }\n")
    run(gcc, "-O2", "-o", "safeseh.exe", "safeseh.c")
    pe = load(os.path.join(tmp, "safeseh.exe"))
    symbol = [rva for rva, name in all_symbols(pe) if name == "__load_config_used"][0]
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[DIR_LOAD_CONFIG]
    entry.VirtualAddress, entry.Size = symbol, 0x48
    data = pe.write()
    pe.close()
    open(os.path.join(tmp, "safeseh.exe"), "wb").write(data)
    # Exports left decorated: stdcall without the .def's plain names.
    write("decorated.c", "__declspec(dllexport) int __stdcall WorkPackager_new(void) { return 1; }\n")
    run(gcc, "-O2", "-shared", "-o", "decorated.dll", "decorated.c")



def cmd_selftest():
    """Each check must fail on the image made for it, and pass a plain one:
    a check that passes everything proves nothing."""
    expected = def_exports(variant_def(""))
    cases = [
        ("format", "wide.exe", check_format),
        ("system imports", "foreign.exe", check_imports),
        ("import slots", "delay.exe", check_import_slots),
        ("exception handlers", "noseh.exe", check_handlers),
        ("exception handlers", "safeseh.exe", check_handlers),
        ("ASLR and DEP", "noaslr.exe", check_hardening),
        ("ASLR and DEP", "nodep.exe", check_hardening),
        ("ASLR and DEP", "lowentropy.exe", check_hardening),
        ("ASLR and DEP", "norelocs.exe", check_hardening),
        ("exports against the .def", "decorated.dll", lambda pe: check_exports(pe, expected)),
        ("subsystem", "plain.exe", check_gui),
        ("late-bound USER32", "beep.exe", check_late_bound),
        ("manifest", "plain.exe", check_manifest),
        ("version resource", "plain.exe", lambda pe: check_version(pe, "1.0.0")),
    ]
    report = Report()
    with tempfile.TemporaryDirectory() as tmp:
        build_fixtures(tmp)
        for what, fixture, check in cases:
            problems = check(load(os.path.join(tmp, fixture)))
            report("%s check" % what, [] if problems else ["passes %s, made to fail it" % fixture],
                   "fails %s: %s" % (fixture, problems[0] if problems else ""))
        for what, check in IMAGE_CHECKS:
            problems = check(load(os.path.join(tmp, "plain.exe")))
            report("%s check" % what, ["fails plain.exe: %s" % p for p in problems], "passes plain.exe")
        problems = check_hardening(load(os.path.join(tmp, "wide.exe")))
        report("ASLR and DEP check", ["fails wide.exe: %s" % p for p in problems], "passes wide.exe (64-bit)")
    return report.failed


def main(argv):
    commands = {
        "images": lambda args: cmd_images(args),
        "hardening": lambda args: cmd_hardening(args),
        "exports": lambda args: cmd_exports(args[0]),
        "binding": lambda args: cmd_binding(),
        "package": lambda args: cmd_package(args[0]),
        "selftest": lambda args: cmd_selftest(),
    }
    if len(argv) < 1 or argv[0] not in commands or (argv[0] in ("images", "hardening", "exports", "package") and len(argv) < 2):
        sys.exit(__doc__)
    return 1 if commands[argv[0]](argv[1:]) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
