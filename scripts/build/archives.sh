#!/usr/bin/env bash
# Builds the archives that dist/ ships around its native files: the binding's jar (with its
# sources and Javadoc jars), OrvexInterface.aar, OrvexInterface-native.aar and the Maven
# repository in OUT/maven/. OUT must already hold both ABIs' libraries and JNI libraries and the
# header; JAVA_BUILD is the java preset's build folder, made if it is not there. The remaining
# arguments go to make-aar.py. dist.sh runs this once; scripts/test/reproducible.sh twice, into two
# folders, and compares what they hold.
#
#   scripts/build/archives.sh OUT JAVA_BUILD [make-aar.py flags]
set -euo pipefail
cd "$(dirname "$0")/../.."
(($# >= 2)) || { echo "usage: $0 OUT JAVA_BUILD [make-aar.py flags]" >&2; exit 2; }
out="$1"
java_build="$2"
shift 2

cmake --preset java -B "$java_build" >/dev/null
cmake --build "$java_build" --target orvexinterface_jar orvexinterface_doc_jars
cp "$java_build/java/OrvexInterface.jar" "$out/"
python3 scripts/build/make-aar.py --dist "$out" --out "$out/OrvexInterface.aar" "$@"
python3 scripts/build/make-aar.py --dist "$out" --out "$out/OrvexInterface-native.aar" --native "$@"
python3 scripts/build/make-maven.py --coordinates "$java_build/java/maven-coordinates.properties" \
  --dist "$out" --java-build "$java_build/java" --out "$out/maven"
