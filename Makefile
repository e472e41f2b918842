# The two commands a newcomer needs: `make run` and `make test`.
PRESET ?= default
BUILD_DIR = build/$(PRESET)
# Where `make run` serves MCP over HTTP; loopback only.
PORT ?= 8765

.PHONY: deps configure build run test bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# Prints the endpoint URL and ready-to-paste client configurations on start.
# Clients that start their own server run tesk-mcp with no arguments (stdio).
run: build
	@$(BUILD_DIR)/server/tesk-mcp --http 127.0.0.1:$(PORT)

test: build
	@ctest --preset $(PRESET)

bench:
	@$(MAKE) --no-print-directory build PRESET=bench

clean:
	rm -rf build
