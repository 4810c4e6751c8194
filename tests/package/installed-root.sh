#!/usr/bin/env bash
# The three packages installed as a new user installs them, in a clean Debian 12 root made
# with mmdebstrap from this machine's apt sources: apt brings what their declared
# dependencies name and nothing else. In that root (a private network namespace, so that
# port 1433 is its own) the README's steps are followed: the stand-in's example settings go
# to /etc/arkwell-sqlserver, the stand-in runs as its account and the agent as `arkwell`,
# each with the user and folders its unit gives it (setpriv, as no systemd runs here), and
# the sample database is backed up and restored through master..backupcommand. Then the
# owners and modes of keys, folders and data files, the manual pages, the setup run as
# root (its agent in /opt/arkwell/components, root's, started as arkwell by the launcher,
# and refused, with the reason, once that folder is the agent account's), the refusal to
# install without the ODBC driver, and remove and purge are checked.
#
#   installed-root.sh PACKAGE_FOLDER WORK_FOLDER
#
# WORK_FOLDER keeps the apt cache from run to run (apt-cache/); the root itself is removed.
# Exit status 0 when every check held; what failed is on standard error.
set -euo pipefail
debs=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/apt-cache"
work=$(cd "$work" && pwd)
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list

ls "$debs"/arkwell-manager_*.deb "$debs"/arkwell-server_*.deb "$debs"/arkwell-sqlserver_*.deb >/dev/null
# The hooks run on this machine with the root in $1. The packages are installed with apt
# from files, as the README says, with the T-SQL client the checks use and man; the apt
# cache is kept before the checks run, so that a failed check still leaves it filled.
exec mmdebstrap --variant=apt --quiet \
  --skip=download/empty --skip=essential/unlink \
  --setup-hook='mkdir -p "$1"/var/cache/apt/archives' \
  --setup-hook="sync-in '$work/apt-cache' /var/cache/apt/archives/" \
  --customize-hook="mkdir -p \"\$1/tmp/debs\" && cp '$debs'/arkwell-*.deb \"\$1/tmp/debs/\"" \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive sh -c "apt-get install --yes --quiet ./tmp/debs/arkwell-*.deb freetds-bin man-db"' \
  --customize-hook="sync-out /var/cache/apt/archives '$work/apt-cache'" \
  --customize-hook="cp '$here/installed-root-steps.sh' \"\$1/tmp/steps.sh\"" \
  --customize-hook='unshare --net sh -c "ip link set lo up && chroot \"$1\" /bin/bash /tmp/steps.sh"' \
  bookworm /dev/null "$sources"
