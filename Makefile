# The two entry points: `make run` builds the app alone and starts it; `make test` builds and runs
# every test. Each installs what it needs first (scripts/install-deps.sh), as do `make bench`,
# `make fuzz` and `make format`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: build run test bench fuzz clean format

# The page and the app's executable, $(BUILD_DIR)/zephlane. A build folder the tests were
# configured in keeps them configured, but only the app is built here.
build:
	@bash scripts/install-deps.sh run
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zephlane

run: build
	./$(BUILD_DIR)/zephlane

# Everything the tests need (the sanitizer builds, the fakes, the fuzz replays, the window's
# stand-ins), then one ctest run, the slowest entries first. A failed run ends by naming the
# failed cases inside each failed test.
test:
	@bash scripts/install-deps.sh test
	$(CONFIGURE) -DZEPHLANE_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300; \
		rc=$$?; [ $$rc -eq 0 ] || bash $(CURDIR)/scripts/failed-cases.sh .; exit $$rc

# The libFuzzer targets (fuzz/): a clang build of their own with the whole core instrumented,
# each target run for FUZZ_SECONDS from its seed corpus, then each one's executions per second.
# `make fuzz FUZZ_SECONDS=600 FUZZ_TARGETS="json pem"` runs those two for ten minutes each.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER=clang-14 \
		-DCMAKE_CXX_COMPILER=clang++-14 -DZEPHLANE_FUZZ=ON -DZEPHLANE_TESTS=OFF -DZEPHLANE_SANITIZERS=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_targets
	bash fuzz/run_fuzzers.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The download benchmark (bench/download_bench.py): Zephlane against aria2c and curl from a local nginx;
# the upload benchmark (bench/upload_bench.py): Zephlane against curl into the fake Google;
# the zip benchmark (bench/zip_bench.py): the archive builder against zlib alone and Info-ZIP's zip;
# the listing benchmark (bench/listing_bench.py): a local folder of 100,000 entries against ls -la;
# the HTTP/3 benchmark (bench/h3_bench.py): one GET over HTTP/3 against gtlsclient, HTTP/3 against
# HTTP/2 through Caddy, and a 16-stream HTTP/3 download's memory;
# the update-verify benchmark (bench/update_verify.py): the minisign check of a 100 MiB package
# against minisign -V;
# the sync benchmark (bench/sync_bench.cpp): 5,000 files in 200 folders already on the fake's Drive;
# the page benchmarks (bench/page_ready.py, bench/page_memory.py): start-up time and memory of the
# app against a bare WebKitGTK window.
bench:
	@bash scripts/install-deps.sh bench
	$(CONFIGURE) -DZEPHLANE_TESTS=ON -DZEPHLANE_BENCH=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zephlane_download_bench zephlane_upload_bench \
		zephlane_zip_bench listing_bench verify_package zephlane_sync_bench fake_google_server zephlane bare_webview \
		zephlane_http_get throttle_bench
	python3 bench/download_bench.py --zephlane $(BUILD_DIR)/bench/zephlane_download_bench \
		--json $(BUILD_DIR)/bench/download_bench.json
	python3 bench/upload_bench.py --zephlane $(BUILD_DIR)/bench/zephlane_upload_bench \
		--fake $(BUILD_DIR)/tests/fake_google_server --json $(BUILD_DIR)/bench/upload_bench.json
	python3 bench/zip_bench.py --zephlane $(BUILD_DIR)/bench/zephlane_zip_bench --json $(BUILD_DIR)/bench/zip_bench.json
	python3 bench/listing_bench.py --bench $(BUILD_DIR)/bench/listing_bench
	python3 bench/update_verify.py --bench $(BUILD_DIR)/bench/verify_package
	python3 bench/h3_bench.py --get $(BUILD_DIR)/bench/zephlane_http_get \
		--download $(BUILD_DIR)/bench/zephlane_download_bench --json $(BUILD_DIR)/bench/h3_bench.json
	$(BUILD_DIR)/bench/zephlane_sync_bench 5
	python3 bench/page_ready.py --app $(BUILD_DIR)/zephlane --bare $(BUILD_DIR)/bench/bare_webview
	python3 bench/page_memory.py --app $(BUILD_DIR)/zephlane --bare $(BUILD_DIR)/bench/bare_webview
	python3 bench/busy_view.py --app $(BUILD_DIR)/zephlane --bare $(BUILD_DIR)/bench/bare_webview

format:
	@bash scripts/install-deps.sh format
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
