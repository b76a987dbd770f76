#!/usr/bin/env python3
"""Checks, on the machine it runs on, that a fresh machine given the
packages of scripts/packages.txt has every system file the builds used.

It gathers what the builds used:
  - the headers every object was compiled against (the build's dependency
    log, `ninja -t deps`);
  - the tools and inputs of every compile and link: the programs the build
    runs, the libraries and objects on each link line, and what the
    compiler driver adds itself (its compiler proper, linker, start files,
    run-time libraries: `-###`);
  - the shared libraries each built program needs (`ldd`);
  - every file the runtime files probe opened (the program's plugins,
    faces, dictionary, libcurl), run under strace;
  - every file the traced test runs opened or ran (scripts/test.sh traces
    the plain build's test programs: the readers, the SMTP server).
Each system file must belong, by dpkg's records, to a package of the
purposes given, to one that such a package depends on, or to the base
system (Essential or Priority required), which a fresh machine has; a
file reached through links needs the package of each link and of the file
it ends at. A file no package owns fails too. The program's own files (its targets in
the first build named, which is built as scripts/run.sh builds it, and the
probe) must be covered by the program's purposes alone (build and run), so
a package the program needs cannot hide on the test list; the sanitizer
and fuzz builds use the test lists' compiler and are checked as a whole. And every
listed package must be needed: one that no file needs beyond what the
other listed packages bring fails, so removing any package from the list
makes the check fail.

usage: check-packages.py --purposes build,run,test,sanitize
           --build build/plain [--build DIR ...] [--traces DIR] [--probe PROGRAM]
           [--without PACKAGE ...]
       check-packages.py --purposes build,run,test,sanitize --fontconfig FILE
--without leaves a package off the lists, to show what would fail.
--fontconfig writes, instead of checking, the fontconfig configuration the
test command runs the tests under: the system's own, seeing only the faces
that the packages of the lists bring (with their dependencies and the base
system). Fontconfig opens a face it sees to draw a glyph the asked-for face
lacks, so without it a face of a package installed beside the lists (a
fallback face that a screenshot tool brings) was opened by the traced tests
and failed the check, and the tests drew with faces a fresh machine lacks.

The other scripts' builds are checked the same way by hand, with the
runtime files probe of a test build (what the program opens at run time
does not depend on the build type):
  check-packages.py --purposes build,run --build build/run --probe PROBE
  check-packages.py --purposes build,run,bench --build build/release --probe PROBE
"""

import argparse
import collections
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import xml.sax.saxutils

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGES_FILE = os.path.join(ROOT, "scripts", "packages.txt")
PROGRAM_TARGETS = ("belvane", "belvane-mkdata", "tarn-sql")
SYSTEM_PREFIXES = ("/usr/", "/lib/", "/lib64/", "/bin/", "/sbin/", "/etc/", "/opt/")
# The machine's own software, which no package brings (and a fresh machine
# does not have).
LOCAL_PREFIXES = ("/usr/local/",)

# Files that no package owns because the package's own scripts or
# triggers make them on the machine, each with a file of the package that
# makes it, which stands for it.
GENERATED = [
    (re.compile(r"^(.*)/__pycache__/([^/.]+)\.cpython-\d+(\.opt-\d)?\.pyc$"), r"\1/\2.py"),
    (re.compile(r"^(/usr/lib/x86_64-linux-gnu/gconv/gconv-modules)\.cache$"), r"\1"),
    # The MIME database compiled from the packages' descriptions.
    (re.compile(r"^/usr/share/mime/(?!packages/).+$"), "/usr/share/mime/packages/freedesktop.org.xml"),
    (re.compile(r"^(.*)/icon-theme\.cache$"), r"\1/index.theme"),
    # The certificate authorities' bundle, which update-ca-certificates
    # gathers from the package's certificates.
    (re.compile(r"^/etc/ssl/certs/ca-certificates\.crt$"), "/usr/sbin/update-ca-certificates"),
]


# Files a library opens when they are there and goes on without when they
# are not; a package that brings only these is not needed.
OPTIONAL = [
    # glibc's locale aliases, read by setlocale.
    re.compile(r"^/usr/share/locale/locale\.alias$"),
    # OpenSSL's configuration, read when libcurl starts TLS.
    re.compile(r"^/usr/lib/ssl/openssl\.cnf$"),
    # The settings each installed face package adds to fontconfig, all of
    # which fontconfig reads.
    re.compile(r"^/usr/share/fontconfig/conf\.avail/"),
    re.compile(r"^/etc/fonts/conf\.d/"),
    # Python's site module reads every path file of its folders, and
    # setuptools' file imports its hook.
    re.compile(r"^/usr/lib/python3/dist-packages/[^/]+\.pth$"),
    re.compile(r"^/usr/lib/python3/dist-packages/_distutils_hack/"),
    # The locales compiled on this machine, read when a program asks for
    # the user's locale.
    re.compile(r"^/usr/lib/locale/"),
    # A desktop's theme plugin, which Qt loads when one is installed.
    re.compile(r"^/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/"),
    # The NUMA library, which procps' ps (the test shard runner's) loads
    # when it is installed.
    re.compile(r"^(/usr)?/lib/x86_64-linux-gnu/libnuma\.so\.1$"),
]


def fail_usage(message):
    print("check-packages: " + message, file=sys.stderr)
    sys.exit(2)


def run(argv, check=True, **kwargs):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if check and result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), result.returncode, result.stderr.strip()))
    return result


def read_package_list(purposes):
    """The packages of scripts/packages.txt that serve one of the purposes."""
    listed = collections.OrderedDict()
    known = set()
    with open(PACKAGES_FILE, encoding="utf-8") as file:
        for line in file:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            served = fields[0].split(",")
            known.update(served)
            if any(p in purposes for p in served):
                listed[fields[1]] = served
    unknown = [p for p in purposes if p not in known]
    if unknown:
        fail_usage("no package serves the purpose " + ", ".join(unknown))
    return listed


def system_file(path):
    return (path.startswith(SYSTEM_PREFIXES) and not path.startswith(LOCAL_PREFIXES) and os.path.isfile(path)
            and not any(pattern.search(path) for pattern in OPTIONAL))


class Usage:
    """The system files used, each with the first reason it was used for."""

    def __init__(self):
        self.files = collections.OrderedDict()
        self.passed_over = set()

    def add(self, path, reason):
        if path in self.files or path in self.passed_over:
            return
        normal = os.path.normpath(path)
        if system_file(normal):
            self.files.setdefault(normal, reason)
        else:
            self.passed_over.add(path)

    def merge(self, other):
        for path, reason in other.files.items():
            self.files.setdefault(path, reason)


def which(program):
    found = shutil.which(program)
    return os.path.realpath(found) if found else None


def read_cmake_cache(build):
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            match = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if match:
                cache[match.group(1)] = match.group(2)
    return cache


class Build:
    """One build folder: what its targets were compiled and linked with."""

    def __init__(self, folder):
        self.folder = folder
        self.cache = read_cmake_cache(folder)
        self.ninja = self.cache.get("CMAKE_MAKE_PROGRAM") or which("ninja")
        self.deps = self._read_deps()
        self.expanded = {}

    def _ninja(self, *args):
        return run([self.ninja, "-C", self.folder] + list(args)).stdout

    def _read_deps(self):
        deps, current = {}, None
        for line in self._ninja("-t", "deps").splitlines():
            if line and not line.startswith(" "):
                current = line.split(":", 1)[0]
                deps[current] = []
            elif line.strip() and current is not None:
                deps[current].append(line.strip())
        return deps

    def targets(self):
        names = set()
        for line in self._ninja("-t", "targets", "all").splitlines():
            names.add(os.path.basename(line.split(":", 1)[0]))
        return names

    def usage(self, targets=None):
        """The system files the named targets (every target when None) used."""
        usage = Usage()
        label = self.folder
        for key in ("CMAKE_COMMAND", "CMAKE_MAKE_PROGRAM", "PKG_CONFIG_EXECUTABLE", "CMAKE_AR", "CMAKE_RANLIB"):
            if self.cache.get(key):
                usage.add(os.path.realpath(self.cache[key]), "%s runs it as %s" % (label, key))
        commands = self._ninja("-t", "commands", *(targets or [])).splitlines()
        programs = []
        for command in commands:
            for part in command.split(" && "):
                try:
                    tokens = shlex.split(part)
                except ValueError:
                    continue
                if not tokens or tokens[0] == ":":
                    continue
                self._tool_usage(tokens, usage, programs)
        for program in programs:
            self._ldd(program, usage)
        return usage

    def _tool_usage(self, tokens, usage, programs):
        label = self.folder
        if os.path.basename(tokens[0]) == "ccache":
            usage.add(os.path.realpath(tokens[0]), "%s compiles through it" % label)
            tokens = tokens[1:]
        if not tokens:
            return
        tool = tokens[0] if os.path.isabs(tokens[0]) else shutil.which(tokens[0])
        if tool:
            usage.add(os.path.realpath(tool), "%s runs it" % label)
        output = None
        if "-o" in tokens:
            output = tokens[tokens.index("-o") + 1]
        for token in tokens[1:]:
            if token.startswith("/") and not token.startswith(ROOT + "/"):
                usage.add(token, "%s links or archives it into %s" % (label, output or tokens[0]))
        if not re.search(r"(\+\+|cc|clang)(-\d+)?$", os.path.basename(tokens[0])):
            return
        compiling = "-c" in tokens
        if compiling and output is not None:
            for header in self.deps.get(output, []):
                if os.path.isabs(header):
                    usage.add(header, "%s compiled %s against it" % (label, output))
        if not compiling and output is not None:
            programs.append(os.path.join(self.folder, output))
        self._driver_usage(tokens, compiling, usage, output)

    def _driver_usage(self, tokens, compiling, usage, output):
        """What the compiler driver adds itself: its compiler proper,
        assembler, linker, start files and run-time libraries, from its
        -### listing of the same options on an empty input."""
        kept = []
        skip_next = False
        for token in tokens[1:]:
            if skip_next:
                skip_next = False
                continue
            if token in ("-o", "-MT", "-MF", "-c", "-include"):
                skip_next = token != "-c"
                continue
            if re.match(r"^-(f|m|O|std=|W[^l]|shared|static|pthread|rdynamic|nostd|l|L|W$|g)", token):
                if not token.startswith("-ffile-prefix-map"):
                    kept.append(token)
        key = (tokens[0], compiling, tuple(kept))
        if key not in self.expanded:
            self.expanded[key] = self._expand(tokens[0], compiling, kept)
        for path in self.expanded[key]:
            usage.add(path, "the compiler driver of %s uses it for %s" % (self.folder, output or tokens[0]))

    def _expand(self, driver, compiling, options):
        found = []
        with tempfile.TemporaryDirectory() as scratch:
            if compiling:
                source = os.path.join(scratch, "empty.cpp")
                open(source, "w").close()
                argv = [driver, "-###"] + options + ["-c", source, "-o", os.path.join(scratch, "empty.o")]
            else:
                source = os.path.join(scratch, "empty.o")
                open(source, "w").close()
                argv = [driver, "-###"] + options + [source, "-o", os.path.join(scratch, "empty")]
            listing = run(argv, check=False).stderr
        libraries = set()
        for line in listing.splitlines():
            try:
                words = shlex.split(line)
            except ValueError:
                continue
            if not words or not line.startswith(" "):
                continue
            for word in words:
                if word.startswith("/"):
                    found.append(word)
                elif word.startswith("-l") and len(word) > 2:
                    libraries.add(word[2:])
                elif word.startswith("-fuse-ld="):
                    linker = which("ld." + word.split("=", 1)[1])
                    if linker:
                        found.append(linker)
                elif word.startswith("-plugin") and "=" not in word:
                    continue
            if words and os.path.basename(words[0]) == "collect2" and not any(
                    w.startswith("-fuse-ld=") for w in words):
                linker = which("ld")
                if linker:
                    found.append(linker)
        for library in sorted(libraries):
            for name in ("lib%s.so" % library, "lib%s.a" % library):
                path = run([driver, "-print-file-name=" + name], check=False).stdout.strip()
                if os.path.isabs(path) and os.path.exists(path):
                    found.append(path)
                    break
        return found

    def _ldd(self, program, usage):
        if not os.path.isfile(program):
            return
        result = run(["ldd", program], check=False)
        for line in result.stdout.splitlines():
            match = re.match(r"^\s*(\S+) => (\S+)", line)
            if match:
                if match.group(2) == "not":
                    raise RuntimeError("%s needs %s, which is not found" % (program, match.group(1)))
                usage.add(match.group(2), "%s's %s loads it" % (self.folder, os.path.relpath(program, self.folder)))
            else:
                match = re.match(r"^\s*(/\S+) \(", line)
                if match:
                    usage.add(match.group(1), "%s's %s loads it" % (self.folder, os.path.relpath(program, self.folder)))


TRACE_LINE = re.compile(r'^\d+\s+(?:openat\((?:AT_FDCWD|\d+), |open\(|execve\()"([^"]+)"')


def trace_usage(trace_file, label, usage):
    with open(trace_file, encoding="utf-8", errors="replace") as file:
        for line in file:
            match = TRACE_LINE.match(line)
            if match and match.group(1).startswith("/") and "\\" not in match.group(1):
                usage.add(match.group(1), label)


def probe_usage(probe):
    strace = which("strace")
    if not strace:
        raise RuntimeError("strace is missing: the runtime files probe runs under it")
    usage = Usage()
    with tempfile.TemporaryDirectory() as scratch:
        trace = os.path.join(scratch, "probe.trace")
        result = run([strace, "-f", "-qq", "-e", "trace=open,openat,execve", "-e", "status=successful",
                      "-o", trace, probe], check=False)
        if result.returncode != 0:
            raise RuntimeError("the runtime files probe failed: " + (result.stderr.strip() or result.stdout.strip()))
        trace_usage(trace, "the program opens it at run time (runtime files probe)", usage)
    return usage


class Owners:
    """Which packages a used file needs, from dpkg's records: the package of
    the path as it was opened and, when that path leads through links, the
    package of each link and of the file it ends at (a link's package
    brings the link, not what it points to). On a system whose /lib is
    merged into /usr a file may be recorded under either path."""

    def __init__(self):
        self.owned = {}

    @staticmethod
    def steps(path):
        """The path, each link it leads to in turn, and the file it ends at."""
        steps = [path]
        current = path
        for _ in range(40):
            if not os.path.islink(current):
                break
            current = os.path.normpath(os.path.join(os.path.realpath(os.path.dirname(current)),
                                                    os.readlink(current)))
            steps.append(current)
        real = os.path.realpath(path)
        if real not in steps:
            steps.append(real)
        return steps

    @staticmethod
    def spellings(step):
        """The paths dpkg may record one file under: the path, the file of
        the package that makes it when it is generated, each with and
        without /usr."""
        forms = [step]
        for pattern, stand_in in GENERATED:
            if pattern.search(step):
                forms.append(pattern.sub(stand_in, step))
        for form in list(forms):
            forms.append(form[4:] if form.startswith("/usr/") else "/usr" + form)
        return forms

    def lookup(self, paths):
        wanted = sorted({form for path in paths for step in self.steps(path) for form in self.spellings(step)}
                        - set(self.owned))
        for start in range(0, len(wanted), 400):
            chunk = wanted[start:start + 400]
            result = run(["dpkg-query", "-S"] + chunk, check=False)
            for line in result.stdout.splitlines():
                if line.startswith("diversion "):
                    continue
                packages, _, path = line.partition(": ")
                if path in chunk:
                    self.owned[path] = {p.strip().split(":")[0] for p in packages.split(",")}
            for path in chunk:
                self.owned.setdefault(path, set())

    def needs(self, path):
        """The files the path's use needs a package for, each with the
        packages that bring it (any one will do); empty when no package
        owns any of them."""
        needs, seen = [], set()
        for step in self.steps(path):
            forms = self.spellings(step)
            if seen.intersection(forms):
                continue  # the same file under the other side of the /usr merge
            seen.update(forms)
            packages = next((self.owned[form] for form in forms if self.owned.get(form)), None)
            if packages:
                needs.append((step, packages))
        return needs


class Dependencies:
    """What each installed package brings on a fresh machine, from dpkg's
    status: the packages named in Depends and Pre-Depends (not Recommends:
    a machine may be set not to install them, so a package needed only
    through a recommendation is listed itself), of a list of
    alternatives only the first (the one apt installs when none is there
    yet), and the installed providers of a virtual one. (apt-cache depends
    --recurse --installed answers alike, but takes seconds a package and
    follows every alternative.)"""

    def __init__(self):
        fields = "${Package}\t${Status}\t${Depends}\t${Pre-Depends}\t${Provides}\n"
        self.depends = {}
        providers = collections.defaultdict(set)
        for line in run(["dpkg-query", "-W", "-f", fields]).stdout.splitlines():
            name, status, depends, predepends, provides = (line.split("\t") + [""] * 5)[:5]
            if "install ok installed" not in status:
                continue
            self.depends[name] = self._names(depends) | self._names(predepends)
            for provided in self._names(provides):
                providers[provided].add(name)
        self.providers = providers

    @staticmethod
    def _names(text):
        names = set()
        for item in text.split(","):
            name = item.split("|")[0].strip().split(" ")[0].split("(")[0].split(":")[0]
            if name:
                names.add(name)
        return names

    def closure(self, package):
        seen, todo = set(), [package]
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            for dependency in self.depends.get(name, ()):
                if dependency in self.depends:
                    todo.append(dependency)
                todo.extend(self.providers.get(dependency, ()))
        return seen


def base_system():
    result = run(["dpkg-query", "-W", "-f", "${Package}\t${Essential}\t${Priority}\n"])
    base = set()
    for line in result.stdout.splitlines():
        name, essential, priority = (line.split("\t") + ["", ""])[:3]
        if essential == "yes" or priority == "required":
            base.add(name)
    return base


# The files fontconfig reads as faces.
FACE = re.compile(r"\.(ttf|ttc|otf|otc|pfa|pfb|pcf|pcf\.gz|bdf|bdf\.gz|pfr|t42|woff|woff2)$", re.IGNORECASE)


def write_fontconfig(target, packages, purposes):
    """Writes a fontconfig configuration that takes the system's and
    rejects every face but those the packages bring."""
    listing = run(["dpkg-query", "-L"] + sorted(packages), check=False).stdout.splitlines()
    faces = {path for path in listing if FACE.search(path) and os.path.isfile(path)}
    # Fontconfig takes a folder's faces only when it accepts the folder too.
    folders = {os.path.dirname(face) for face in faces}
    for folder in list(folders):
        while folder not in ("/", ""):
            folders.add(folder)
            folder = os.path.dirname(folder)
    lines = ['<?xml version="1.0"?>',
             '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">',
             "<!-- Written by scripts/check-packages.py for the test command: the system's configuration, seeing",
             "     only the faces that the packages of the lists for %s bring. -->" % ",".join(purposes),
             "<fontconfig>",
             '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>',
             "  <selectfont>",
             "    <acceptfont>"]
    lines += ["      <glob>%s</glob>" % xml.sax.saxutils.escape(path) for path in sorted(folders | faces)]
    lines += ["    </acceptfont>",
              "    <rejectfont>",
              "      <glob>*</glob>",
              "    </rejectfont>",
              "  </selectfont>",
              "</fontconfig>"]
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target, "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    print("fontconfig configuration %s: %d faces of the packages listed for %s" %
          (target, len(faces), ",".join(purposes)))


def check(usage, allowed_by, base, owners, what):
    """Failures for the files of Usage that no allowed package brings,
    grouped by the package that would bring them."""
    missing = collections.OrderedDict()
    unowned = []
    for path, reason in usage.files.items():
        needs = owners.needs(path)
        if not needs:
            # The machine's own settings (the loader's cache, the time
            # zone) stand in /etc without a package.
            if not path.startswith("/etc/"):
                unowned.append((path, reason))
        for file, packages in needs:
            if not packages & (base | allowed_by):
                brought = file if file == path else "%s (which %s leads to)" % (file, path)
                missing.setdefault(" or ".join(sorted(packages)), []).append((brought, reason))
    messages = []
    for package, files in missing.items():
        path, reason = files[0]
        more = " (and %d more files)" % (len(files) - 1) if len(files) > 1 else ""
        messages.append("%s is on no package list for %s, but it brings %s%s: %s" % (package, what, path, more, reason))
    for path, reason in unowned:
        messages.append("no package owns %s, which %s" % (path, reason))
    return messages


def main():
    parser = argparse.ArgumentParser(description="Checks the package lists against what the builds used.")
    parser.add_argument("--purposes", required=True)
    parser.add_argument("--program-purposes", default="build,run")
    parser.add_argument("--build", action="append", default=[])
    parser.add_argument("--program-build",
                        help="the build whose programs are the program's (default: the first --build); the other "
                             "builds are checked against every purpose, as their compilers are the tests' own")
    parser.add_argument("--traces")
    parser.add_argument("--probe")
    parser.add_argument("--without", action="append", default=[])
    parser.add_argument("--fontconfig")
    args = parser.parse_args()
    purposes = args.purposes.split(",")
    program_purposes = args.program_purposes.split(",")
    if not args.build and not args.fontconfig:
        fail_usage("name a --build to check, or a --fontconfig file to write")

    listed = read_package_list(purposes)
    for package in args.without:
        if package not in listed:
            fail_usage("%s is not on the lists for %s" % (package, args.purposes))
        del listed[package]
    program_listed = [p for p, served in listed.items() if any(s in program_purposes for s in served)]
    dependencies = Dependencies()
    if args.fontconfig:
        brought = set(base_system()).union(*(dependencies.closure(p) for p in listed))
        write_fontconfig(args.fontconfig, brought, purposes)
        return 0
    messages = ["%s is on the list but not installed" % p for p in listed if p not in dependencies.depends]

    whole, program = Usage(), Usage()
    # The check's own tools are the test command's, which runs it; a check
    # of another script's build, run by hand, asks nothing of that script's
    # lists for them.
    own_tools = "test" in purposes
    if own_tools:
        whole.add(os.path.realpath(sys.executable), "the package check runs under it")
    program_build = args.program_build or args.build[0]
    for folder in args.build:
        build = Build(folder)
        whole.merge(build.usage())
        if os.path.realpath(folder) != os.path.realpath(program_build):
            continue
        targets = [t for t in PROGRAM_TARGETS if t in build.targets()]
        if targets:
            program.merge(build.usage(targets))
    if args.probe:
        program.merge(probe_usage(args.probe))
        if own_tools:
            whole.add(which("strace"), "the package check runs the runtime files probe under strace")
    if args.traces and os.path.isdir(args.traces):
        traces = sorted(f for f in os.listdir(args.traces) if f.endswith(".trace"))
        if traces and which("strace"):
            whole.add(which("strace"), "the test command traces the tests under strace")
        for name in traces:
            trace_usage(os.path.join(args.traces, name), "%s opened or ran it in the traced test run" % name.split(".")[0], whole)
    whole.merge(program)

    owners = Owners()
    owners.lookup(list(whole.files))
    base = base_system()
    closures = {p: dependencies.closure(p) for p in listed}
    allowed = set().union(*closures.values()) if closures else set()
    program_allowed = set().union(*(closures[p] for p in program_listed)) if program_listed else set()

    messages += check(program, program_allowed, base, owners, "the program (%s)" % args.program_purposes)
    if not messages:
        messages += check(whole, allowed, base, owners, args.purposes)
    if not messages:
        # Every listed package must be needed: without it, some file used
        # must lose its last package.
        owner_sets = [packages for path in whole.files for _, packages in owners.needs(path)]
        for package in listed:
            others = set(base).union(*(closures[p] for p in listed if p != package))
            if all(packages & others for packages in owner_sets):
                messages.append("%s is listed for %s, but no file the builds used needs it beyond what the other "
                                "listed packages and the base system bring" % (package, ",".join(listed[package])))

    print("package check: %d system files used (%d by the program), %d packages listed for %s" %
          (len(whole.files), len(program.files), len(listed), args.purposes))
    for message in messages:
        print("package check FAILED: " + message)
    return 1 if messages else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        print("package check FAILED: %s" % error)
        sys.exit(1)
