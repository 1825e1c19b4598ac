#!/usr/bin/env python3
"""Print the test cases of the tool's test modules, one "module Class.test_name" a line.

Run by CMake at configure time, so that every test case in the modules is a CTest test of its
own. A module that cannot be imported, or that holds no test, is an error.
"""

import importlib
import os
import sys
import unittest


def cases(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from cases(item)
        else:
            yield item


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: list_tests.py MODULE.py...")
    for path in sys.argv[1:]:
        sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
        name = os.path.splitext(os.path.basename(path))[0]
        try:
            module = importlib.import_module(name)
        except Exception as error:  # any import failure must stop the configuration
            sys.exit(f"list_tests.py: cannot import {path}: {error}")
        loader = unittest.TestLoader()
        suite = loader.loadTestsFromModule(module)
        if loader.errors:
            sys.exit(f"list_tests.py: cannot load the tests of {path}: {loader.errors[0]}")
        found = 0
        for case in cases(suite):
            cls = type(case)
            if cls.__module__ != name:
                continue  # a class imported from another module is listed with that module
            print(f"{name} {cls.__name__}.{case._testMethodName}")
            found += 1
        if found == 0:
            sys.exit(f"list_tests.py: {path} holds no test case")


if __name__ == "__main__":
    main()
