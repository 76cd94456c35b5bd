# Two entry points: `make run` and `make test`. Both install what is missing.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
export DEBIAN_FRONTEND := noninteractive
# The sign-in form's default tenant: the demo server that `make run` starts.
DEMO_TENANT_PORT ?= 8787
export VITE_DEFAULT_TENANT_URL ?= http://127.0.0.1:$(DEMO_TENANT_PORT)
export DEMO_TENANT_PORT

.PHONY: run test deps frontend native test-native test-frontend test-e2e clean

deps:
	./scripts/install-deps
	./scripts/npm-install

frontend: deps
	cd frontend && npm run --silent build

native: frontend
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: native
	./scripts/run-demo $(BUILD_DIR)/talvex-desktop-pos

test: native
	./scripts/run-tests $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) dist
