#!/usr/bin/env bash
# Resolves the archives from the Maven repository that scripts/dist.sh wrote in dist/maven/ with
# a real client, Debian's Maven and its dependency:get, offline and into an empty local cache, as
# an app's build takes them by coordinates; every file's checksum must verify (the repository's
# checksum policy is "fail"), and a repository with one wrong checksum must be refused. Both
# artifacts must bring a sources and a Javadoc jar, and each POM a name and description of its
# own. Also checks that the POM, the jar's manifest, the binding's VERSION constant, prefab.json
# and the README's Gradle lines all carry the version of the coordinates.
#
#   scripts/test/maven.sh    (after scripts/dist.sh)    Ends with "maven: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1

work=build/maven-test
coordinates=build/java/java/maven-coordinates.properties
passed=0
failed=0

pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAILED: $*" >&2; failed=$((failed + 1)); }
finish() { echo "maven: $passed passed, $failed failed"; ((failed == 0)); exit; }

for input in "$coordinates" dist/maven dist/OrvexInterface.aar dist/OrvexInterface.jar; do
  [[ -e "$input" ]] || { fail "no $input (run scripts/dist.sh first)"; finish; }
done
group=$(sed -n 's/^GROUP=//p' "$coordinates")
artifact=$(sed -n 's/^ARTIFACT=//p' "$coordinates")
version=$(sed -n 's/^VERSION=//p' "$coordinates")
echo "=== $group:$artifact:$version from dist/maven ($(mvn -B -v 2>/dev/null | head -n 1))"
rm -rf "$work"
mkdir -p "$work"

# settings REPOSITORY: a settings file whose only repositories are REPOSITORY, with checksums that
# must verify, and Debian's own Maven repository for the plugin (which has no checksums).
settings() {
  cat <<EOF
<settings>
  <offline>true</offline>
  <profiles>
    <profile>
      <id>repositories</id>
      <repositories>
        <repository><id>orvex</id><url>file://$1</url>
          <releases><checksumPolicy>fail</checksumPolicy></releases></repository>
        <repository><id>debian</id><url>file:///usr/share/maven-repo</url>
          <releases><checksumPolicy>ignore</checksumPolicy></releases></repository>
      </repositories>
      <pluginRepositories>
        <pluginRepository><id>debian</id><url>file:///usr/share/maven-repo</url>
          <releases><checksumPolicy>ignore</checksumPolicy></releases></pluginRepository>
      </pluginRepositories>
    </profile>
  </profiles>
  <activeProfiles><activeProfile>repositories</activeProfile></activeProfiles>
</settings>
EOF
}

# fetch REPOSITORY CACHE COORDINATE LOG: dependency:get of one artifact, offline (file:// only).
fetch() {
  local settings_file
  settings_file="$work/settings-$(basename "$1").xml"
  settings "$(realpath "$1")" >"$settings_file"
  mvn -B -o -s "$settings_file" -Dmaven.repo.local="$(realpath "$2")" \
    -Daether.offline.protocols=file \
    org.apache.maven.plugins:maven-dependency-plugin:3.5.0:get -Dtransitive=false \
    -Dartifact="$3" >"$4" 2>&1
}

path="${group//.//}/$artifact/$version"
native_path="${group//.//}/$artifact-native/$version"
cache="$work/cache"
mkdir -p "$cache"
# Each artifact as an app's build asks for it, and the files it must bring.
while read -r coordinate files; do
  if ! fetch dist/maven "$cache" "$coordinate" "$work/fetch.log"; then
    tail -n 20 "$work/fetch.log" >&2
    fail "$coordinate was not resolved"
    continue
  fi
  missing=""
  for file in $files; do
    cmp -s "$cache/$file" "dist/maven/$file" || missing+=" $file"
  done
  if [[ -z "$missing" ]]; then
    pass "$coordinate resolved, its checksums verified"
  else
    fail "$coordinate: not in the cache as in the repository:$missing"
  fi
done <<EOF
$group:$artifact:$version:aar $path/$artifact-$version.aar $path/$artifact-$version.pom
$group:$artifact:$version:jar:sources $path/$artifact-$version-sources.jar
$group:$artifact:$version:jar:javadoc $path/$artifact-$version-javadoc.jar
$group:$artifact-native:$version:aar $native_path/$artifact-native-$version.aar $native_path/$artifact-native-$version.pom
$group:$artifact-native:$version:jar:sources $native_path/$artifact-native-$version-sources.jar
$group:$artifact-native:$version:jar:javadoc $native_path/$artifact-native-$version-javadoc.jar
EOF

if cmp -s "$cache/$path/$artifact-$version.aar" dist/OrvexInterface.aar; then
  pass "the resolved AAR is dist/OrvexInterface.aar"
else
  fail "the resolved AAR differs from dist/OrvexInterface.aar"
fi
if grep -q "<packaging>aar</packaging>" "dist/maven/$path/$artifact-$version.pom"; then
  pass "the POM's packaging is aar"
else
  fail "the POM does not say <packaging>aar</packaging>"
fi

# Every artifact has a Javadoc jar, as Maven Central asks; the native one's is a page that points
# to the header, and each POM names and describes its own artifact.
if unzip -p "dist/maven/$native_path/$artifact-native-$version-javadoc.jar" index.html 2>/dev/null |
  grep -q "orvexinterface.h"; then
  pass "the native artifact's Javadoc jar has an index.html that points to the header"
else
  fail "the native artifact's Javadoc jar has no index.html that names orvexinterface.h"
fi
pom_field() { sed -n "s:^  <$1>\\(.*\\)</$1>\$:\\1:p" "dist/maven/$2"; }
names=()
descriptions=()
for pom in "$path/$artifact-$version.pom" "$native_path/$artifact-native-$version.pom"; do
  names+=("$(pom_field name "$pom")")
  descriptions+=("$(pom_field description "$pom")")
done
if [[ -n "${names[0]}" && -n "${names[1]}" && "${names[0]}" != "${names[1]}" &&
  -n "${descriptions[0]}" && -n "${descriptions[1]}" && "${descriptions[0]}" != "${descriptions[1]}" ]]; then
  pass "each POM has a name and description of its own: '${names[0]}', '${names[1]}'"
else
  fail "the POMs' names ('${names[0]}', '${names[1]}') or descriptions are missing or the same"
fi

# One wrong checksum: the client must refuse the file rather than take it.
cp -r dist/maven "$work/tampered"
echo 0000000000000000000000000000000000000000 >"$work/tampered/$path/$artifact-$version.aar.sha1"
mkdir -p "$work/cache-tampered"
if fetch "$work/tampered" "$work/cache-tampered" "$group:$artifact:$version:aar" "$work/tampered.log"; then
  fail "an AAR with a wrong .sha1 was resolved"
elif grep -q "Checksum validation failed" "$work/tampered.log"; then
  pass "an AAR with a wrong .sha1 is refused: $(grep -o 'Checksum validation failed[^,]*' "$work/tampered.log" | head -n 1)"
else
  tail -n 20 "$work/tampered.log" >&2
  fail "the tampered repository failed, but not on its checksum"
fi

# The one version everywhere.
manifest=$(unzip -p dist/OrvexInterface.jar META-INF/MANIFEST.MF | tr -d '\r' | sed -n 's/^Implementation-Version: //p')
constant=$(javap -constants -cp dist/OrvexInterface.jar dev.orvexinterface.OrvexInterface |
  sed -n 's/.*String VERSION = "\(.*\)";/\1/p')
prefab=$(unzip -p dist/OrvexInterface-native.aar prefab/prefab.json |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["version"])')
pom=$(sed -n 's:^  <version>\(.*\)</version>$:\1:p' "dist/maven/$path/$artifact-$version.pom")
for pair in "manifest:$manifest" "VERSION:$constant" "prefab.json:$prefab" "POM:$pom"; do
  if [[ "${pair#*:}" == "$version" ]]; then
    pass "${pair%%:*} carries $version"
  else
    fail "${pair%%:*} carries '${pair#*:}', not $version"
  fi
done
if grep -qF "implementation(\"$group:$artifact:$version\")" README.md; then
  pass "the README's Gradle lines name $group:$artifact:$version"
else
  fail "README.md has no implementation(\"$group:$artifact:$version\")"
fi
finish
