"""The package check's judgement of the files a build or the program used,
on files made in a scratch folder and a stand-in for dpkg's records that
says which made-up package owns which of them."""

import importlib.machinery
import os
import shutil
import subprocess
import tempfile
import types
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-packages.py")


def load_check():
    # The script's name has a dash, so it cannot be imported by name.
    loader = importlib.machinery.SourceFileLoader("check_packages", SCRIPT)
    module = types.ModuleType(loader.name)
    module.__file__ = SCRIPT
    loader.exec_module(module)
    return module


check_packages = load_check()


class Records:
    """Answers dpkg-query from a table of owners, as dpkg does: for -S
    PATH..., a line "package: path" for each path it knows; for -L
    PACKAGE..., the paths of the packages."""

    def __init__(self, owners):
        self.owners = owners

    def __call__(self, argv, check=True, **kwargs):
        if argv[:2] == ["dpkg-query", "-S"]:
            lines = ["%s: %s" % (", ".join(sorted(self.owners[path])), path)
                     for path in argv[2:] if path in self.owners]
        elif argv[:2] == ["dpkg-query", "-L"]:
            lines = [path for path, packages in sorted(self.owners.items()) if packages & set(argv[2:])]
        else:
            raise AssertionError("unexpected command %s" % argv)
        return subprocess.CompletedProcess(argv, 0 if lines else 1, "".join(line + "\n" for line in lines), "")


class CheckTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = os.path.realpath(scratch.name)
        real_run = check_packages.run
        self.addCleanup(setattr, check_packages, "run", real_run)

    def file(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as file:
            file.write("face")
        return path

    def link(self, name, target):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(os.path.relpath(target, os.path.dirname(path)), path)
        return path

    def failures(self, used, owners, listed):
        """The check's messages for the program having opened USED, with
        OWNERS as dpkg's records and LISTED the packages on the lists."""
        check_packages.run = Records(owners)
        usage = check_packages.Usage()
        usage.files[used] = "the program opens it at run time"
        found = check_packages.Owners()
        found.lookup([used])
        return check_packages.check(usage, set(listed), set(), found, "the program (build,run)")

    @staticmethod
    def missing(package, brought):
        return ("%s is on no package list for the program (build,run), but it brings %s: the program opens it at "
                "run time" % (package, brought))

    def test_a_file_reached_through_links_needs_the_package_of_each_link_and_of_its_target(self):
        face = self.file("usr/share/fonts/truetype/real/Face.ttf")
        middle = self.link("usr/share/fonts/middle/Face.ttf", face)
        used = self.link("usr/share/fonts/linked/Face.ttf", middle)
        owners = {used: {"fonts-linked"}, middle: {"fonts-middle"}, face: {"fonts-real"}}
        every = {"fonts-linked", "fonts-middle", "fonts-real"}
        cases = [
            (every, []),
            (every - {"fonts-real"}, [self.missing("fonts-real", "%s (which %s leads to)" % (face, used))]),
            (every - {"fonts-middle"}, [self.missing("fonts-middle", "%s (which %s leads to)" % (middle, used))]),
            (every - {"fonts-linked"}, [self.missing("fonts-linked", used)]),
        ]
        for listed, expected in cases:
            with self.subTest(listed=sorted(listed)):
                self.assertEqual(self.failures(used, owners, listed), expected)

    def test_a_file_one_package_brings_passes_with_it_listed_and_fails_naming_it_without(self):
        face = self.file("usr/share/fonts/truetype/real/Face.ttf")
        # The machine's own link to a package's file, as /etc/alternatives holds.
        alternative = self.link("etc/alternatives/face.ttf", face)
        # A package's link to a file made on the machine.
        certificates = self.link("usr/lib/ssl/cert.pem", self.file("etc/made/bundle.crt"))
        # The certificate authorities' bundle, which no package owns:
        # update-ca-certificates gathers it.
        bundle = "/etc/ssl/certs/ca-certificates.crt"
        # The file used, dpkg's records, the package it needs, and what the
        # failure says that package brings.
        cases = [
            (alternative, {face: {"fonts-real"}}, "fonts-real", "%s (which %s leads to)" % (face, alternative)),
            (certificates, {certificates: {"openssl"}}, "openssl", certificates),
            (bundle, {"/usr/sbin/update-ca-certificates": {"ca-certificates"}}, "ca-certificates", bundle),
        ]
        for used, owners, package, brought in cases:
            with self.subTest(used=used):
                self.assertEqual(self.failures(used, owners, {package}), [])
                self.assertEqual(self.failures(used, owners, set()), [self.missing(package, brought)])


class FontconfigTest(unittest.TestCase):
    """The configuration the test command runs the tests under, read by
    fontconfig itself (fc-list): it sees the faces of the listed packages
    and no other, those of the system included."""

    def test_fontconfig_sees_only_the_faces_of_the_listed_packages(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        root = os.path.realpath(scratch.name)
        real_run = check_packages.run
        self.addCleanup(setattr, check_packages, "run", real_run)
        # Two real faces in a folder of faces: one a listed package brings,
        # one a package installed beside the lists.
        system = "/usr/share/fonts/truetype/liberation2"
        faces = os.path.join(root, "fonts")
        os.makedirs(os.path.join(faces, "listed"))
        os.makedirs(os.path.join(faces, "extra"))
        listed = os.path.join(faces, "listed", "LiberationSans-Regular.ttf")
        extra = os.path.join(faces, "extra", "LiberationSerif-Regular.ttf")
        shutil.copy(os.path.join(system, "LiberationSans-Regular.ttf"), listed)
        shutil.copy(os.path.join(system, "LiberationSerif-Regular.ttf"), extra)
        check_packages.run = Records({listed: {"fonts-listed"}, extra: {"fonts-extra"}})
        written = os.path.join(root, "fonts.conf")
        check_packages.write_fontconfig(written, {"fonts-listed"}, ["run"])

        # The written configuration, with the folder of faces beside the
        # system's and a cache of its own.
        used = os.path.join(root, "used.conf")
        with open(used, "w") as file:
            file.write('<?xml version="1.0"?>\n<fontconfig>\n  <include>%s</include>\n  <dir>%s</dir>\n'
                       '  <cachedir>%s</cachedir>\n</fontconfig>\n' % (written, faces, os.path.join(root, "cache")))
        seen = subprocess.run(["fc-list", "--format", "%{file}\\n"], env=dict(os.environ, FONTCONFIG_FILE=used),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
        self.assertEqual(seen.stderr, "")
        self.assertEqual(sorted(seen.stdout.split()), [listed])


if __name__ == "__main__":
    unittest.main()
