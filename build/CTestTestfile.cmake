# CMake generated Testfile for 
# Source directory: /work/main
# Build directory: /work/main/build
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("src/toolkit")
subdirs("src/httpd")
subdirs("src/sharing")
subdirs("src/kit")
subdirs("resources")
subdirs("src/ui")
subdirs("src/app")
subdirs("tests")
subdirs("bench")
