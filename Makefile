# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench clean format

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/zephlane

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The download benchmark (bench/download_bench.py): Zephlane against aria2c and curl from a local nginx;
# the upload benchmark (bench/upload_bench.py): Zephlane against curl into the fake Google;
# the listing benchmark (bench/listing_bench.py): a local folder of 100,000 entries against ls -la.
bench:
	@bash scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zephlane_download_bench zephlane_upload_bench fake_google_server listing_bench
	python3 bench/download_bench.py --zephlane $(BUILD_DIR)/bench/zephlane_download_bench \
		--json $(BUILD_DIR)/bench/download_bench.json
	python3 bench/upload_bench.py --zephlane $(BUILD_DIR)/bench/zephlane_upload_bench \
		--fake $(BUILD_DIR)/tests/fake_google_server --json $(BUILD_DIR)/bench/upload_bench.json
	python3 bench/listing_bench.py --bench $(BUILD_DIR)/bench/listing_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
