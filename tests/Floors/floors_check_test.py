#!/usr/bin/env python3
"""The floors check passes a tree that keeps its floors and names each include that breaks them."""

import contextlib
import os
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "floors"))
import check  # noqa: E402

FLOORS = """\
# bottom up
Platform
QuorvaneKit/Wire
QuorvaneKit/Core QuorvaneKit/Documents
QuorvaneKit/Transport
apart QuorvaneKit/Credentials QuorvaneKit/Commands
QuorvaneKit/Live
QuorvaneKit/Client
Extension
"""

# As README.md says it: one sentence, wrapped, in a list item, names the headers.
README = """\
## Using the library

- Public headers bring no Beast. The coding runtime, `QuorvaneKit/Wire/Coding.hpp` (which
  decoding needs), brings Boost.JSON, and so do the headers that include it:
  `Transport/RawCalls.hpp`. A raw call includes `QuorvaneKit/Client/Raw.hpp` and the runtime.
- Errors derive from `quorvane::Error`.
"""


JSON_HINT = "keep it in a detail/ header, or name the header in README.md among those that bring Boost.JSON"


class FloorsCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write("cmake/floors.txt", FLOORS)
        # A tree that keeps its floors: includes go down or sideways on a shared floor,
        # and only the coding runtime and what README.md names with it bring Boost.JSON.
        self.write("README.md", README)
        self.write("QuorvaneKit/Wire/Text.hpp", "#include <string>\n")
        self.write("QuorvaneKit/Wire/Coding.hpp", '#include <boost/json/value.hpp>\n#include "QuorvaneKit/Wire/Text.hpp"\n')
        self.write("QuorvaneKit/Core/Palette.hpp", '#include "QuorvaneKit/Wire/Text.hpp"\n')
        self.write("QuorvaneKit/Documents/Documents.hpp", '#include "QuorvaneKit/Core/Palette.hpp"\n')
        self.write("QuorvaneKit/Transport/Async.hpp", '#include <boost/asio/awaitable.hpp>\n#include "QuorvaneKit/Wire/Text.hpp"\n')
        self.write("QuorvaneKit/Transport/RawCalls.hpp",
                   '#include "QuorvaneKit/Transport/Async.hpp"\n#include "QuorvaneKit/Wire/Coding.hpp"\n')
        self.write("QuorvaneKit/Transport/detail/Steps.hpp", '#include "QuorvaneKit/Transport/Async.hpp"\n')
        self.write("QuorvaneKit/Credentials/Key.cpp",
                   '#include "Platform/Web.hpp"\n#include "QuorvaneKit/Transport/detail/Steps.hpp"\n')
        self.write("QuorvaneKit/Commands/Calls.cpp", '#include "QuorvaneKit/Transport/Async.hpp"\n#include "Local.hpp"\n')
        self.write("QuorvaneKit/Client/QuorvaneClient.hpp",
                   '#include "QuorvaneKit/Credentials/Key.hpp"\n#include <QuorvaneKit/Commands/Calls.hpp>\n')
        self.write("Extension/Library.cpp", '#include "QuorvaneKit/Client/QuorvaneClient.hpp"\n')
        self.write("tests/Anything.cpp", '#include "Extension/Library.hpp"\n')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    @contextlib.contextmanager
    def written(self, files):
        """The tree with `files` (path -> text) written, put back afterwards."""
        before = {}
        for rel, text in files.items():
            path = os.path.join(self.root, rel)
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    before[rel] = f.read()
            else:
                before[rel] = None
            self.write(rel, text)
        try:
            yield
        finally:
            for rel, text in before.items():
                if text is None:
                    os.remove(os.path.join(self.root, rel))
                else:
                    self.write(rel, text)

    def faults(self, generated=None):
        return check.check(self.root, os.path.join(self.root, "cmake", "floors.txt"), generated)

    def test_a_tree_that_keeps_its_floors_passes(self):
        self.assertEqual(self.faults(), [])

    def test_each_broken_include_is_named_at_its_line(self):
        cases = [
            ("QuorvaneKit/Transport/Lanes.cpp", '#include "QuorvaneKit/Credentials/Key.hpp"',
             "QuorvaneKit/Transport/Lanes.cpp:2: QuorvaneKit/Transport includes QuorvaneKit/Credentials/Key.hpp, "
             "of a floor above its own"),
            ("QuorvaneKit/Wire/Model.hpp", "#include <QuorvaneKit/Core/Palette.hpp>",
             "QuorvaneKit/Wire/Model.hpp:2: QuorvaneKit/Wire includes QuorvaneKit/Core/Palette.hpp, "
             "of a floor above its own"),
            ("QuorvaneKit/Credentials/Pairing.cpp", '#  include "QuorvaneKit/Commands/Calls.hpp"',
             "QuorvaneKit/Credentials/Pairing.cpp:2: QuorvaneKit/Credentials includes QuorvaneKit/Commands/Calls.hpp, "
             "which stands beside it and must stay apart"),
            ("QuorvaneKit/Commands/Sign.cpp", '#include "QuorvaneKit/Credentials/Key.hpp"',
             "QuorvaneKit/Commands/Sign.cpp:2: QuorvaneKit/Commands includes QuorvaneKit/Credentials/Key.hpp, "
             "which stands beside it and must stay apart"),
            ("QuorvaneKit/Live/Session.hpp", '#include "QuorvaneKit/Client/QuorvaneClient.hpp"',
             "QuorvaneKit/Live/Session.hpp:2: QuorvaneKit/Live includes QuorvaneKit/Client/QuorvaneClient.hpp, "
             "of a floor above its own"),
            ("QuorvaneKit/Transport/detail/Frames.hpp", '#include "QuorvaneKit/Live/Hub.hpp"',
             "QuorvaneKit/Transport/detail/Frames.hpp:2: QuorvaneKit/Transport includes QuorvaneKit/Live/Hub.hpp, "
             "of a floor above its own"),
            ("QuorvaneKit/Client/Links.cpp", '#include "Extension/Library.hpp"',
             "QuorvaneKit/Client/Links.cpp:2: QuorvaneKit/Client includes Extension/Library.hpp, "
             "of a floor above its own"),
            ("QuorvaneKit/Core/Text.cpp", '#include "QuorvaneKit/Gadgets/Widget.hpp"',
             "QuorvaneKit/Core/Text.cpp:2: QuorvaneKit/Core includes QuorvaneKit/Gadgets/Widget.hpp, "
             "of a folder on no floor"),
        ]
        for rel, include, fault in cases:
            with self.subTest(rel=rel):
                self.write(rel, "#pragma once\n%s\n" % include)
                self.assertEqual(self.faults(), [fault])
                os.remove(os.path.join(self.root, rel))

    def test_public_headers_keep_heavy_and_internal_headers_out(self):
        # Internal headers, sources and the coding runtime may include what they need.
        self.write("QuorvaneKit/Transport/detail/Parsing.hpp",
                   "#include <boost/json/value.hpp>\n#include <openssl/evp.h>\n#include <boost/asio/ip/tcp.hpp>\n")
        self.write("QuorvaneKit/Transport/Session.cpp",
                   '#include <boost/beast/http.hpp>\n#include "QuorvaneKit/Transport/detail/Parsing.hpp"\n')
        self.write("QuorvaneKit/Transport/Async.hpp", "#include <boost/asio/awaitable.hpp>\n#include <boost/asio/detached.hpp>\n")
        self.write("Extension/Presenter.hpp", "#include <boost/json/value.hpp>\n")
        self.assertEqual(self.faults(), [])
        cases = [
            ("QuorvaneKit/Transport/Reply.hpp", "#include <boost/json/value.hpp>",
             "QuorvaneKit/Transport/Reply.hpp:2: the public header includes boost/json/value.hpp; " + JSON_HINT),
            ("QuorvaneKit/Client/Link.hpp", "#include <boost/beast/websocket.hpp>",
             "QuorvaneKit/Client/Link.hpp:2: the public header includes boost/beast/websocket.hpp; keep it in a detail/ header"),
            ("QuorvaneKit/Credentials/Keys.h", "#include <openssl/x509.h>",
             "QuorvaneKit/Credentials/Keys.h:2: the public header includes openssl/x509.h; keep it in a detail/ header"),
            ("QuorvaneKit/Transport/Pool.hpp", "#  include <boost/asio/local/stream_protocol.hpp>",
             "QuorvaneKit/Transport/Pool.hpp:2: the public header includes boost/asio/local/stream_protocol.hpp; "
             "keep it in a detail/ header"),
            ("QuorvaneKit/Live/Hub.hpp", "#include <boost/asio.hpp>",
             "QuorvaneKit/Live/Hub.hpp:2: the public header includes boost/asio.hpp; keep it in a detail/ header"),
            ("QuorvaneKit/Transport/Lanes.hpp", "#include <boost/asio/ssl/context.hpp>",
             "QuorvaneKit/Transport/Lanes.hpp:2: the public header includes boost/asio/ssl/context.hpp; "
             "keep it in a detail/ header"),
            ("QuorvaneKit/Transport/Framing.hpp", '#include "QuorvaneKit/Transport/detail/Parsing.hpp"',
             "QuorvaneKit/Transport/Framing.hpp:2: the public header includes "
             "QuorvaneKit/Transport/detail/Parsing.hpp, an internal header"),
            ("QuorvaneKit/Client/QuorvaneClient.hpp", '#include "QuorvaneKit/Transport/detail/Parsing.hpp"',
             "QuorvaneKit/Client/QuorvaneClient.hpp:2: the public header includes "
             "QuorvaneKit/Transport/detail/Parsing.hpp, an internal header"),
        ]
        for rel, include, fault in cases:
            with self.subTest(rel=rel), self.written({rel: "#pragma once\n%s\n" % include}):
                self.assertEqual(self.faults(), [fault])

    def test_public_headers_bring_nothing_heavy_or_internal_through_other_public_headers(self):
        heavy = ", a heavy header; "
        cases = [
            ("a chain of two public headers ending in Boost.JSON",
             {"QuorvaneKit/Transport/Reply.hpp": "#pragma once\n#include <boost/json/value.hpp>\n",
              "QuorvaneKit/Client/Link.hpp": '#pragma once\n#include "QuorvaneKit/Transport/Reply.hpp"\n'},
             ["QuorvaneKit/Transport/Reply.hpp:2: the public header includes boost/json/value.hpp; " + JSON_HINT,
              "QuorvaneKit/Client/Link.hpp:2: the public header brings boost/json/value.hpp (QuorvaneKit/Client/Link.hpp "
              "-> QuorvaneKit/Transport/Reply.hpp -> boost/json/value.hpp)" + heavy + JSON_HINT]),
            ("a new public header on the coding runtime",
             {"QuorvaneKit/Client/Records.hpp": '#include <string>\n#include "QuorvaneKit/Wire/Coding.hpp"\n'},
             ["QuorvaneKit/Client/Records.hpp:2: the public header brings boost/json/value.hpp "
              "(QuorvaneKit/Client/Records.hpp -> QuorvaneKit/Wire/Coding.hpp -> boost/json/value.hpp)" + heavy + JSON_HINT]),
            ("a header on one that README.md names",
             {"QuorvaneKit/Live/Hub.hpp": '#include "QuorvaneKit/Transport/Async.hpp"\n#include "QuorvaneKit/Transport/RawCalls.hpp"\n'},
             ["QuorvaneKit/Live/Hub.hpp:2: the public header brings boost/json/value.hpp (QuorvaneKit/Live/Hub.hpp -> "
              "QuorvaneKit/Transport/RawCalls.hpp -> QuorvaneKit/Wire/Coding.hpp -> boost/json/value.hpp)" + heavy + JSON_HINT]),
            ("a header README.md names may bring Boost.JSON only",
             {"QuorvaneKit/Transport/Pool.hpp": "#include <openssl/evp.h>\n",
              "QuorvaneKit/Transport/RawCalls.hpp": '#include "QuorvaneKit/Wire/Coding.hpp"\n#include "QuorvaneKit/Transport/Pool.hpp"\n'},
             ["QuorvaneKit/Transport/Pool.hpp:1: the public header includes openssl/evp.h; keep it in a detail/ header",
              "QuorvaneKit/Transport/RawCalls.hpp:2: the public header brings openssl/evp.h (QuorvaneKit/Transport/RawCalls.hpp "
              "-> QuorvaneKit/Transport/Pool.hpp -> openssl/evp.h)" + heavy + "keep it in a detail/ header"]),
            ("a chain reaching an internal header",
             {"QuorvaneKit/Transport/Lanes.hpp": '#include "QuorvaneKit/Transport/detail/Steps.hpp"\n',
              "QuorvaneKit/Client/Client.hpp": '#include "QuorvaneKit/Transport/Lanes.hpp"\n'},
             ["QuorvaneKit/Transport/Lanes.hpp:1: the public header includes QuorvaneKit/Transport/detail/Steps.hpp, "
              "an internal header",
              "QuorvaneKit/Client/Client.hpp:1: the public header brings QuorvaneKit/Transport/detail/Steps.hpp "
              "(QuorvaneKit/Client/Client.hpp -> QuorvaneKit/Transport/Lanes.hpp -> QuorvaneKit/Transport/detail/Steps.hpp), "
              "an internal header"]),
            ("headers that include each other and nothing heavy",
             {"QuorvaneKit/Live/A.hpp": '#pragma once\n#include "QuorvaneKit/Live/B.hpp"\n',
              "QuorvaneKit/Live/B.hpp": '#pragma once\n#include "QuorvaneKit/Live/A.hpp"\n#include "QuorvaneKit/Wire/Text.hpp"\n'},
             []),
            # Sources and internal headers may bring what they need through public headers.
            ("a source and an internal header on the coding runtime",
             {"QuorvaneKit/Client/Records.cpp": '#include "QuorvaneKit/Transport/RawCalls.hpp"\n',
              "QuorvaneKit/Client/detail/Records.hpp": '#include "QuorvaneKit/Wire/Coding.hpp"\n'},
             []),
        ]
        for name, files, faults in cases:
            with self.subTest(name), self.written(files):
                self.assertEqual(self.faults(), faults)

    def test_the_readme_names_exactly_the_headers_that_bring_boost_json(self):
        listed = README.replace("`Transport/RawCalls.hpp`", "`Transport/RawCalls.hpp`, %s")
        promise = "README.md names QuorvaneKit/%s among the public headers that bring Boost.JSON, and "
        cases = [
            ("a header named with it", "`Client/Records.hpp`",
             {"QuorvaneKit/Client/Records.hpp": '#include "QuorvaneKit/Wire/Coding.hpp"\n'}, []),
            ("a header named by its full path", "`QuorvaneKit/Client/Records.hpp`",
             {"QuorvaneKit/Client/Records.hpp": '#include "QuorvaneKit/Transport/RawCalls.hpp"\n'}, []),
            ("a header that brings none", "`Core/Palette.hpp`", {}, [promise % "Core/Palette.hpp" + "it brings none"]),
            ("a header that is not there", "`Client/Gone.hpp`", {},
             [promise % "Client/Gone.hpp" + "there is no such public header"]),
            ("an internal header", "`Transport/detail/Steps.hpp`", {},
             [promise % "Transport/detail/Steps.hpp" + "there is no such public header"]),
        ]
        for name, named, files, faults in cases:
            with self.subTest(name), self.written(dict(files, **{"README.md": listed % named})):
                self.assertEqual(self.faults(), faults)
        # A README that no longer says which headers bring Boost.JSON leaves nothing to check against.
        self.write("README.md", "# Quorvane\n\nPublic headers are light.\n")
        with self.assertRaises(SystemExit) as refused:
            self.faults()
        self.assertIn("no sentence says which public headers bring Boost.JSON", str(refused.exception))

    def test_generated_public_headers_are_held_to_the_same_rule(self):
        generated = os.path.join(self.root, "build", "generated")
        self.write("build/generated/QuorvaneKit/Core/Model.hpp", "#include <boost/json/object.hpp>\n")
        self.assertEqual(self.faults(generated), [
            "(generated) QuorvaneKit/Core/Model.hpp:1: the public header includes boost/json/object.hpp; " + JSON_HINT])
        # A chain crosses from generated headers into the source tree.
        self.write("build/generated/QuorvaneKit/Core/Model.hpp", '#include "QuorvaneKit/Wire/Coding.hpp"\n')
        self.assertEqual(self.faults(generated), [
            "(generated) QuorvaneKit/Core/Model.hpp:1: the public header brings boost/json/value.hpp "
            "(QuorvaneKit/Core/Model.hpp -> QuorvaneKit/Wire/Coding.hpp -> boost/json/value.hpp), a heavy header; "
            + JSON_HINT])

    def test_a_folder_on_no_floor_fails_until_placed(self):
        self.write("QuorvaneKit/Gadgets/Widget.cpp", '#include "QuorvaneKit/Wire/Coding.hpp"\n')
        self.assertEqual(self.faults(), [
            "QuorvaneKit/Gadgets/Widget.cpp: QuorvaneKit/Gadgets is on no floor; give it its place in cmake/floors.txt"])

    def test_generated_sources_are_held_to_their_folders_floors(self):
        generated = os.path.join(self.root, "build", "generated")
        self.write("build/generated/QuorvaneKit/Core/Model.hpp", '#include "QuorvaneKit/Documents/Documents.hpp"\n')
        self.assertEqual(self.faults(generated), [])
        self.write("build/generated/QuorvaneKit/Transport/WireRecords.hpp", '#include "QuorvaneKit/Commands/Calls.hpp"\n')
        self.assertEqual(self.faults(generated), [
            "(generated) QuorvaneKit/Transport/WireRecords.hpp:1: QuorvaneKit/Transport includes "
            "QuorvaneKit/Commands/Calls.hpp, of a floor above its own"])

    def test_wings_inside_a_folder_stand_on_it_and_keep_apart(self):
        # Listed folders inside another: a floor of their own above it, and a wing line whose
        # folders may not include each other; a file belongs to the deepest listed folder.
        self.write("cmake/floors.txt", FLOORS.replace("QuorvaneKit/Transport\n", (
            "QuorvaneKit/Transport\n"
            "QuorvaneKit/Transport/TLS\n"
            "apart QuorvaneKit/Transport/Socket QuorvaneKit/Transport/HTTPS\n")))
        self.write("QuorvaneKit/Transport/TLS/Keys.hpp", '#include "QuorvaneKit/Wire/Text.hpp"\n')
        self.write("QuorvaneKit/Transport/Socket/detail/Pool.hpp", '#include "QuorvaneKit/Transport/Async.hpp"\n')
        self.write("QuorvaneKit/Transport/Socket/Pool.cpp", '#include "QuorvaneKit/Transport/Socket/detail/Pool.hpp"\n')
        self.write("QuorvaneKit/Transport/HTTPS/Session.hpp",
                   '#include "QuorvaneKit/Transport/Async.hpp"\n#include "QuorvaneKit/Transport/TLS/Keys.hpp"\n')
        self.write("QuorvaneKit/Credentials/Pairing.cpp",
                   '#include "QuorvaneKit/Transport/HTTPS/Session.hpp"\n#include "QuorvaneKit/Transport/Socket/detail/Pool.hpp"\n')
        self.assertEqual(self.faults(), [])
        apart = ", which stands beside it and must stay apart"
        above = ", of a floor above its own"
        cases = [
            ("QuorvaneKit/Transport/HTTPS/Lanes.cpp", "QuorvaneKit/Transport/Socket/detail/Pool.hpp",
             "QuorvaneKit/Transport/HTTPS", apart),
            ("QuorvaneKit/Transport/Socket/detail/Identity.hpp", "QuorvaneKit/Transport/HTTPS/Session.hpp",
             "QuorvaneKit/Transport/Socket", apart),
            ("QuorvaneKit/Transport/Framing.cpp", "QuorvaneKit/Transport/Socket/detail/Pool.hpp",
             "QuorvaneKit/Transport", above),
            ("QuorvaneKit/Transport/detail/Reply.hpp", "QuorvaneKit/Transport/TLS/Keys.hpp", "QuorvaneKit/Transport", above),
            ("QuorvaneKit/Transport/TLS/Keys.cpp", "QuorvaneKit/Transport/HTTPS/Session.hpp",
             "QuorvaneKit/Transport/TLS", above),
            # A folder inside Transport that is not listed is Transport's own.
            ("QuorvaneKit/Transport/Text/Trim.cpp", "QuorvaneKit/Transport/HTTPS/Session.hpp",
             "QuorvaneKit/Transport", above),
            ("QuorvaneKit/Transport/Socket/Lanes.cpp", "QuorvaneKit/Live/Hub.hpp", "QuorvaneKit/Transport/Socket", above),
        ]
        for rel, included, folder, why in cases:
            with self.subTest(rel=rel), self.written({rel: '#pragma once\n#include "%s"\n' % included}):
                self.assertEqual(self.faults(), ["%s:2: %s includes %s%s" % (rel, folder, included, why)])
        # A wing's detail/ folder is internal like any other.
        with self.written({"QuorvaneKit/Transport/Socket/Pool.hpp":
                           '#include "QuorvaneKit/Transport/Socket/detail/Pool.hpp"\n'}):
            self.assertEqual(self.faults(), [
                "QuorvaneKit/Transport/Socket/Pool.hpp:1: the public header includes "
                "QuorvaneKit/Transport/Socket/detail/Pool.hpp, an internal header"])

    def test_a_folder_on_two_floors_is_refused(self):
        self.write("cmake/floors.txt", FLOORS + "QuorvaneKit/Core\n")
        with self.assertRaises(SystemExit) as refused:
            self.faults()
        self.assertIn("QuorvaneKit/Core is on two floors", str(refused.exception))


if __name__ == "__main__":
    unittest.main()
