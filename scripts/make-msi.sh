#!/usr/bin/env bash
# Kestrune-VERSION-x64.msi from the Windows zip's own files, with Debian's
# wixl (packaging/windows/Kestrune.wxs); the PATH entry, which wixl has no
# element for, is added to the package's tables with msibuild.
#   scripts/make-msi.sh ZIP VERSION OUT.msi
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 ZIP VERSION OUT.msi" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
zip=$(realpath "$1")
version=$2
out=$(realpath -m "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
cp "$top/packaging/windows/Kestrune.wxs" "$work/"
# wixl takes the files' names relative to where it runs.
(cd "$work" && wixl -a x64 -D Version="$version" -o package.msi Kestrune.wxs)
# The install folder appended to the system's PATH, and taken out again on
# uninstalling ('=-*': set on install, removed on uninstall, the system's).
msibuild "$work/package.msi" \
    -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
    -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('CommandLinePath', '=-*PATH', '[~];[INSTALLDIR]', 'CommandLine')" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
mv "$work/package.msi" "$out"
