#!/usr/bin/python3
"""Static checks of the shipped 32-bit images, built on pefile.

    pecheck.py images DIR...        every .exe and .dll in each DIR: PE32 i386,
                                    system imports only, import slots, exception
                                    handlers acceptable to the loader, ASLR and DEP
    pecheck.py hardening IMAGE...   each image (either width) marked for ASLR
                                    (high-entropy on 64-bit, relocations kept) and DEP
    pecheck.py exports BIN          the stand-in library and its variants export
                                    exactly the names of their .def, undecorated
    pecheck.py package ZIP [GUIDE]  the release package: files, samples, images,
                                    subsystem, manifest, version, exports, its
                                    README; with the integration guide, that the
                                    guide's list of the package's files is the
                                    package's, neither more nor less
    pecheck.py selftest             every image check fails on a fixture image
                                    made for it by this toolchain

Each command prints one line per finding ("ok   ..." or "FAIL ...") and exits
1 when any check failed. The rules are in pecheck_rules.py, their fixtures in
pecheck_fixtures.py.
"""
import os
import re
import sys
import tempfile
import zipfile

from pecheck_fixtures import cmd_selftest
from pecheck_rules import (IMAGE_CHECKS, Report, check_exports, check_gui, check_hardening, check_image,
                           check_late_bound, check_manifest, check_version, def_exports, load, variant_def)
import pefile


# --- commands --------------------------------------------------------------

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


PACKAGE_FILES = ["Dvardek.exe", "dvardek-owner.exe", "README.md", "INTEGRATION.md", "TREE.md", "VALIDATION.md",
                 "test-kit/FasooPackagerADK_DLL.dll", "test-kit/fsdpack.exe", "test-kit/README.md",
                 "sample/#fsd.dat.oneshot.sample", "sample/#fsd.dat.resident.sample",
                 "sample/oneshot-owner.c", "sample/resident-owner.c", "sample/OneShotOwner.cs",
                 "sample/ResidentOwner.cs", "sample/ResidentOwner.dpr", "sample/OneShotOwner.dpr",
                 "clients/c/dvardek_client.h", "clients/c/dvardek_client.c", "clients/csharp/DvardekClient.cs",
                 "clients/delphi/DvardekClient.pas"]
SAMPLE_KEYS = ["Trace", "TracePath", "FsDir", "Type", "OwnerX", "EncPath", "DecPath"]
# The guide's list of the package: the code block after this mark, one file a
# line, its path relative to the package's top folder first.
GUIDE_LIST_MARK = "<!-- fragment: the release package -->"


def guide_package_files(guide_path):
    """The files the guide's list names, with "/" for "\\"; None without a list."""
    lines = open(guide_path, encoding="utf-8").read().split("\n")
    try:
        start = next(i for i, l in enumerate(lines) if l.strip() == GUIDE_LIST_MARK) + 1
    except StopIteration:
        return None
    while start < len(lines) and not lines[start].startswith("```"):
        start += 1
    files = []
    for line in lines[start + 1:]:
        if line.startswith("```"):
            break
        words = line.split()
        if line.startswith("  ") and words and not words[0].endswith("\\"):
            files.append(words[0].replace("\\", "/"))
    return files


def check_guide_list(guide_path, root):
    listed = guide_package_files(guide_path)
    if listed is None:
        return ["no list of the package's files (%s)" % GUIDE_LIST_MARK]
    shipped = {os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
               for d, _, fs in os.walk(root) for f in fs}
    problems = ["lists %s, which the package lacks" % f for f in sorted(set(listed) - shipped)]
    problems += ["does not list %s" % f for f in sorted(shipped - set(listed))]
    problems += ["lists %s twice" % f for f in sorted({f for f in listed if listed.count(f) > 1})]
    return problems


def check_readme(path, version):
    """The package's own README, not the repository's build notes."""
    text = open(path, encoding="utf-8").read() if os.path.isfile(path) else ""
    problems = [] if version in text.split("\n", 1)[0] else ["its title does not name version %s" % version]
    problems += ["a placeholder left unfilled"] if "@" in text else []
    problems += ["does not lead to INTEGRATION.md"] if "(INTEGRATION.md" not in text else []
    problems += ["%d bytes: the repository's README, not the package's" % len(text)] if len(text) > 8000 else []
    return problems


def cmd_package(zip_path, guide_path=None):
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
        report("README.md", check_readme(os.path.join(root, "README.md"), version),
               "the package's README, version %s" % version)
        if guide_path:
            report(os.path.basename(guide_path), check_guide_list(guide_path, root),
                   "its list of the package's files is the package's")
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


def main(argv):
    commands = {
        "images": lambda args: cmd_images(args),
        "hardening": lambda args: cmd_hardening(args),
        "exports": lambda args: cmd_exports(args[0]),
        "package": lambda args: cmd_package(args[0], args[1] if len(args) > 1 else None),
        "selftest": lambda args: cmd_selftest(),
    }
    if len(argv) < 1 or argv[0] not in commands or (argv[0] in ("images", "hardening", "exports", "package") and len(argv) < 2):
        sys.exit(__doc__)
    return 1 if commands[argv[0]](argv[1:]) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
