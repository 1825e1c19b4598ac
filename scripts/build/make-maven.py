#!/usr/bin/env python3
"""Lay out OrvexInterface's Android archives as a Maven repository, for apps to take by coordinates.

  make-maven.py --coordinates FILE --dist DIR --java-build DIR --out DIR

The group, artifact and version come from the coordinates file that the Java build writes from
the CMake project (GROUP=, ARTIFACT=, VERSION= lines). The repository gets two artifacts:

  GROUP:ARTIFACT:VERSION         OrvexInterface.aar, with the binding's sources and Javadoc jars
  GROUP:ARTIFACT-native:VERSION  OrvexInterface-native.aar (prefab), with a sources jar of the
                                 public header and a Javadoc jar of one page that says where the
                                 API is documented (it has no Java code, but a repository such
                                 as Maven Central takes no artifact without a Javadoc jar)

each with a POM of packaging aar and a name and description of its own, and a .sha1 and .md5 file beside every file, holding the
digest in lower-case hex and nothing else, as Maven writes them; and per artifact a
maven-metadata.xml that lists the version. The output folder is replaced as a whole.
Exit status: 0 when the repository is written, 1 when an input is missing or wrong, 2 on bad usage.
"""
import argparse
import hashlib
import io
import os
import re
import shutil
import sys
import zipfile

NAME = "OrvexInterface"
DESCRIPTION = ("Data conversion between an Android app and a radio-control transmitter: command "
               "frames, the serial stream's upload frames, HID reports and SBUS frames.")
NATIVE_NAME = "OrvexInterface for native code"
NATIVE_DESCRIPTION = "The OrvexInterface library and its header as a prefab package, for native code."
HEADER = "orvexinterface.h"
# The one page of the native artifact's Javadoc jar: {artifact} is the binding's artifact.
NATIVE_JAVADOC = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>{name}</title></head>
<body>
<h1>{name}</h1>
<p>This artifact holds no Java code: it is a prefab package of the C++ library for an app's
native code. The library's API is documented in its header, {header}, which the package's
include folder and this artifact's sources jar hold.</p>
<p>The Java and Kotlin binding, with its Javadoc, is the artifact {group}:{artifact}.</p>
</body>
</html>
"""
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
VERSION_RE = re.compile(r"\d+(\.\d+){0,3}")
COORDINATE_RE = re.compile(r"[A-Za-z0-9_.-]+")

POM = """<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>{group}</groupId>
  <artifactId>{artifact}</artifactId>
  <version>{version}</version>
  <packaging>aar</packaging>
  <name>{name}</name>
  <description>{description}</description>
</project>
"""

METADATA = """<?xml version="1.0" encoding="UTF-8"?>
<metadata>
  <groupId>{group}</groupId>
  <artifactId>{artifact}</artifactId>
  <versioning>
    <latest>{version}</latest>
    <release>{version}</release>
    <versions>
      <version>{version}</version>
    </versions>
  </versioning>
</metadata>
"""


def read_coordinates(path):
    values = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, _, value = line.strip().partition("=")
            if key:
                values[key] = value
    missing = [key for key in ("GROUP", "ARTIFACT", "VERSION") if not values.get(key)]
    if missing:
        raise ValueError("%s has no %s" % (path, ", ".join(missing)))
    for key in ("GROUP", "ARTIFACT"):
        if not COORDINATE_RE.fullmatch(values[key]):
            raise ValueError("%s: %s %r is not a Maven coordinate" % (path, key, values[key]))
    if not VERSION_RE.fullmatch(values["VERSION"]):
        raise ValueError("%s: VERSION %r is not dotted numbers" % (path, values["VERSION"]))
    return values["GROUP"], values["ARTIFACT"], values["VERSION"]


def small_jar(entries):
    """A jar of (name, bytes) entries in the order given, written the same way each time."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as jar:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.create_system = 3  # Unix, so the permissions below are read as such
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            jar.writestr(info, content)
    return out.getvalue()


def write_with_checksums(path, content):
    with open(path, "wb") as out:
        out.write(content)
    for algorithm in ("sha1", "md5"):
        with open("%s.%s" % (path, algorithm), "w", encoding="ascii") as out:
            out.write(hashlib.new(algorithm, content).hexdigest())


def write_artifact(out, group, artifact, version, name, description, files):
    """files: (classifier or "", extension, bytes)."""
    base = os.path.join(out, *group.split("."), artifact)
    folder = os.path.join(base, version)
    os.makedirs(folder)
    pom = POM.format(group=group, artifact=artifact, version=version, name=name,
                     description=description)
    write_with_checksums(os.path.join(folder, "%s-%s.pom" % (artifact, version)), pom.encode())
    for classifier, extension, content in files:
        name = "%s-%s%s.%s" % (artifact, version, "-" + classifier if classifier else "", extension)
        write_with_checksums(os.path.join(folder, name), content)
    metadata = METADATA.format(group=group, artifact=artifact, version=version)
    write_with_checksums(os.path.join(base, "maven-metadata.xml"), metadata.encode())
    return "%s:%s:%s" % (group, artifact, version)


def read(path):
    with open(path, "rb") as source:
        return source.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--coordinates", required=True, help="GROUP=, ARTIFACT=, VERSION= file")
    parser.add_argument("--dist", required=True, help="folder of the AARs and the header")
    parser.add_argument("--java-build", required=True,
                        help="folder of OrvexInterface-sources.jar and OrvexInterface-javadoc.jar")
    parser.add_argument("--out", required=True, help="the repository folder to write")
    args = parser.parse_args()

    inputs = {
        "aar": os.path.join(args.dist, NAME + ".aar"),
        "native": os.path.join(args.dist, NAME + "-native.aar"),
        "header": os.path.join(args.dist, HEADER),
        "sources": os.path.join(args.java_build, NAME + "-sources.jar"),
        "javadoc": os.path.join(args.java_build, NAME + "-javadoc.jar"),
    }
    missing = sorted(path for path in inputs.values() if not os.path.isfile(path))
    for path in missing:
        print("make-maven: missing input %s" % path, file=sys.stderr)
    if missing:
        return 1
    try:
        group, artifact, version = read_coordinates(args.coordinates)
    except (OSError, ValueError) as error:
        print("make-maven: %s" % error, file=sys.stderr)
        return 1

    temporary = args.out.rstrip("/") + ".part"  # a failed run leaves the old repository whole
    shutil.rmtree(temporary, ignore_errors=True)
    written = [
        write_artifact(temporary, group, artifact, version, NAME, DESCRIPTION, [
            ("", "aar", read(inputs["aar"])),
            ("sources", "jar", read(inputs["sources"])),
            ("javadoc", "jar", read(inputs["javadoc"])),
        ]),
        write_artifact(temporary, group, artifact + "-native", version, NATIVE_NAME,
                       NATIVE_DESCRIPTION, [
            ("", "aar", read(inputs["native"])),
            ("sources", "jar", small_jar([(HEADER, read(inputs["header"]))])),
            ("javadoc", "jar", small_jar([("index.html", NATIVE_JAVADOC.format(
                name=NATIVE_NAME, header=HEADER, group=group, artifact=artifact).encode())])),
        ]),
    ]
    shutil.rmtree(args.out, ignore_errors=True)
    os.replace(temporary, args.out)
    print("make-maven: wrote %s (%s)" % (args.out, ", ".join(written)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
