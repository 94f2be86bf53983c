#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, those that
# are missing only; quiet when all are there. As root, or through sudo.
set -euo pipefail

packages=(
  # The build and the C++ tests.
  cmake g++ make libgtest-dev libopenblas-dev pkg-config
  # MATIO: the MATLAB files of surflead.
  libmatio-dev
  # Open MPI and ScaLAPACK turn on the runs of several ranks, and with them
  # the tests that run surfcoef under mpirun with 1, 2 and 3 ranks.
  libopenmpi-dev openmpi-bin libscalapack-openmpi-dev
  # The Python package and its tests (Debian's python3 sees these).
  pybind11-dev python3-dev python3-numpy python3-pytest
  # MNE-Python: the package's bridge surfcoef.mne and its tests.
  python3-mne
)

need=()
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi
