# The RubyEdit methods written in Ruby, evaluated once the native methods exist.
class RubyEdit
  # Script objects are never frozen.
  def freeze
    self
  end

  def doSave
    Marshal.dump([@ins, @outs, saveState])
  end

  def doLoad(data)
    return unless data.is_a?(String)
    loaded = nil
    begin
      loaded = Marshal.load(data)
      @ins.replace(loaded[0])
      @outs.replace(loaded[1])
      setupInputVariables
      init if respond_to?(:init)
    rescue Exception
    end
    loadState(loaded[2]) if loaded.is_a?(Array) && loaded.length > 2
  end

  # Scripts define their own to colour their code.
  def parse(t, f)
  end

  def methodArgCount(m)
    respond_to?(m) ? method(m).arity : -999
  end

  # A script object marshals to nothing.
  def marshal_dump
    nil
  end

  def marshal_load(v)
  end

  def tovrEvalProc
    instance_eval(&@intern_tovrEvalProc) unless @intern_tovrEvalProc.nil?
  end

  private :doLoad, :doSave, :setupInputVariables, :clearErrors, :tovrEvalProc, :tovrRunMethodTimeout,
          :tovrRunMethod
end
