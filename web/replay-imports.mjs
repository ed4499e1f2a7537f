// What the replay library's WebAssembly module (replay_engine.wasm) imports, for the worklet, the
// WAV renderer and the player page. The 68000 abandons a faulting instruction with setjmp and
// longjmp, which Emscripten builds over calls made through here: invoke_* calls a function of the
// module's table and turns the longjmp thrown by _emscripten_throw_longjmp into the module's
// setThrew. Nothing else is called while a tune plays.
const longjmpMarker = Infinity;

// Imports for `module`; call `bind(instance)` once it is made.
export function engineImports(module) {
  let x = null;
  let tempRet0 = 0;
  const env = {
    getTempRet0: () => tempRet0,
    setTempRet0: (v) => { tempRet0 = v; },
    _emscripten_throw_longjmp: () => { throw longjmpMarker; },
    emscripten_notify_memory_growth: () => {},
  };
  const imports = { env, wasi_snapshot_preview1: {} };
  for (const imp of WebAssembly.Module.imports(module)) {
    if (imp.kind !== 'function') continue;
    const table = imports[imp.module] || (imports[imp.module] = {});
    if (table[imp.name]) continue;
    if (imp.name.startsWith('invoke_')) {
      table[imp.name] = (index, ...args) => {
        const sp = x.stackSave();
        try {
          return x.__indirect_function_table.get(index)(...args);
        } catch (e) {
          x.stackRestore(sp);
          if (e !== longjmpMarker) throw e;
          x.setThrew(1, 0);
          return 0;
        }
      };
    } else {
      table[imp.name] = () => { throw new Error(`replay engine called ${imp.module}.${imp.name}`); };
    }
  }
  return { imports, bind(instance) { x = instance.exports; if (x._initialize) x._initialize(); return x; } };
}
