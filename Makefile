# The two commands a newcomer needs: `make run` and `make test`.
PRESET ?= default
BUILD_DIR = build/$(PRESET)

.PHONY: deps configure build run test bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@$(BUILD_DIR)/server/tesk-mcp

test: build
	@ctest --preset $(PRESET)

bench:
	@$(MAKE) --no-print-directory build PRESET=bench

clean:
	rm -rf build
