// The catalogue of plugins is filled in by the plugin host work.
