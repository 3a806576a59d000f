"""Builds the package's extension with the project's own CMake build (python/CMakeLists.txt)
and installs it with the C++ libraries it links beside it. Needs the project's set-up
(scripts/setup.sh) and no network:

    python3 -m pip install --no-build-isolation ./python
    python3 -m pip wheel --no-build-isolation --no-deps -w dist ./python
"""

import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        jobs = str(min(os.cpu_count() or 1, 6))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DPANELSQUIRE_BENCHMARKS=OFF",
                               "-DPython_EXECUTABLE=" + sys.executable])
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target",
                               "panelsquire_native"])
        subprocess.check_call(["cmake", "--install", build, "--component", "python",
                               "--prefix", os.path.dirname(package)])


setup(ext_modules=[Extension("panelsquire._native", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
