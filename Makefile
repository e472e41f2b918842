# The two commands a newcomer needs: `make run` and `make test`.
PRESET ?= default
BUILD_DIR = build/$(PRESET)
# Where `make run` serves MCP over HTTP; loopback only.
PORT ?= 8765
# ON turns compiler warnings into errors; CI sets it, a newcomer's build does not.
WERROR ?= OFF

# The build's own make runs below this one; without this flag every level of
# it announces each directory it enters.
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build run test bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) -DTESK_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# Builds only the server and its libraries, quietly: the compiler's progress
# goes to a log that is shown only when the build fails. Prints the endpoint
# URL, ready-to-paste client configurations and the watch page's link on
# start. Clients that start their own server run tesk-mcp with no arguments
# (stdio), adding --watch PORT for a watch page of their own.
run: configure
	@echo "Building tesk-mcp (the first time takes a few minutes)..."
	@cmake --build --preset $(PRESET) --target tesk-mcp >$(BUILD_DIR)/run-build.log 2>&1 \
	  || { cat $(BUILD_DIR)/run-build.log; echo "The build failed; the messages above say why."; exit 1; }
	@$(BUILD_DIR)/server/tesk-mcp --http 127.0.0.1:$(PORT)

test: build
	@scripts/install-deps.sh --tests
	@ctest --preset $(PRESET)

bench:
	@$(MAKE) build PRESET=bench

clean:
	rm -rf build
